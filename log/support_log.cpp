#include "log/support_log.h"

#include <system_error>
#include <utility>

#include "log/log_file.h"

namespace vorna::log {

SupportLog::SupportLog() = default;
SupportLog::~SupportLog() = default;
SupportLog::SupportLog(SupportLog&&) noexcept = default;
SupportLog& SupportLog::operator=(SupportLog&&) noexcept = default;

std::optional<std::filesystem::path> log_path(std::string_view identifier) {
  auto folder = log_folder(identifier);
  if (!folder) return std::nullopt;
  return *folder / std::filesystem::path(std::string(LOG_FILE_NAME));
}

SupportLog SupportLog::open(std::string_view identifier) {
  auto file = log_path(identifier);
  if (!file) return {};
  std::error_code ignored;
  std::filesystem::create_directories(file->parent_path(), ignored);
  return open_file(std::move(*file));
}

SupportLog SupportLog::open_file(std::filesystem::path file) {
  SupportLog log;
  log.file_ = LogFile::open_append(file);
  log.path_ = std::move(file);
  return log;
}

void SupportLog::roll() {
  if (!file_) return;
  auto size = file_->size();
  if (!size || *size <= ROLL_SIZE) return;
  std::filesystem::path older = path_;
  older += ".1";
  std::error_code failed;
  // On Windows the rename works on an open file only because every copy opens it with delete
  // sharing; the handle goes with the renamed file, so the new file is opened afresh.
  std::filesystem::rename(path_, older, failed);
  if (failed) return;
  file_ = LogFile::open_append(path_);
}

void SupportLog::write(std::string_view text) const {
  if (!file_) return;
  file_->append(format_lines(local_now(), text));
}

}  // namespace vorna::log
