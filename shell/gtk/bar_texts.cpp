/*
 * Builds the Indonesian strings of the two bars from plain values, keeping no state. The running
 * text puts a percentage after a shared prefix, or the size so far when the total is unknown. The
 * failure reason is worked out separately and may be empty, in which case the failure text leaves
 * out the dash.
 */
#include "shell/gtk/bar_texts.h"

#include <algorithm>
#include <array>

namespace vorna::shell::gtk {
namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

std::string running_prefix(std::string_view name) {
  std::string text = "Mengunduh ";
  text += name;
  text += ELLIPSIS;
  text += ' ';
  return text;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
  // Tenths of the unit, rounded down so that "1024,0 KB" never shows for a value below 1 MB.
  std::uint64_t scale = 1024;
  std::size_t unit = 0;
  while (unit + 1 < units.size() && bytes >= scale * 1024) {
    scale *= 1024;
    ++unit;
  }
  // Splitting off the whole units first keeps the multiplication by ten from overflowing. For 1536
  // bytes the scale is 1024, so 1 * 10 + 512 * 10 / 1024 gives 15 tenths, shown as "1,5 KB".
  const std::uint64_t tenths = bytes / scale * 10 + bytes % scale * 10 / scale;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + units[unit];
}

std::string download_running_text(std::string_view name, std::uint64_t received,
                                  std::uint64_t total) {
  if (total == 0) return running_prefix(name) + size_text(received);
  // A server may send more than it announced; the share stops at 100, and reads 100 only once
  // everything came.
  const auto share = static_cast<std::uint64_t>(static_cast<long double>(received) * 100 / total);
  // 995 of 1000 bytes reads 99, and 1500 of 1000 reads 100.
  const std::uint64_t percent = received >= total ? 100 : std::min<std::uint64_t>(share, 99);
  return running_prefix(name) + std::to_string(percent) + " %";
}

std::string download_finished_text(std::string_view name) {
  return "Unduhan selesai: " + std::string(name);
}

std::string download_kept_text(std::string_view name) {
  return "Unduhan tersimpan sebagai " + std::string(name);
}

std::string download_failed_text(std::string_view name, std::string_view reason) {
  std::string text = "Unduhan gagal: " + std::string(name);
  if (!reason.empty()) text += " \u2014 " + std::string(reason);
  return text;
}

std::string download_failure_reason(bool network, bool destination, std::string_view message,
                                    std::string_view disk_full_message) {
  // The message is tested before the flags, so a full disk is named even when `destination` is set
  // too. An empty `disk_full_message` must be skipped, because find() would match it in any text.
  const bool disk_full =
      message.find("No space left") != std::string_view::npos ||
      (!disk_full_message.empty() && message.find(disk_full_message) != std::string_view::npos);
  if (disk_full) return std::string(DOWNLOAD_DISK_FULL_REASON);
  if (destination) return std::string(DOWNLOAD_FOLDER_REASON);
  if (network) return "koneksi terputus";
  return {};
}

std::string download_open_failed_text(std::string_view name) {
  return "Tidak dapat membuka " + std::string(name);
}

std::string find_result_text(std::uint64_t count, std::uint64_t max) {
  if (count == 0) return "Tidak ditemukan";
  if (count > max) return "lebih dari " + std::to_string(max) + " hasil";
  return std::to_string(count) + " hasil";
}

}  // namespace vorna::shell::gtk
