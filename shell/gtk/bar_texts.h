// The words the download bar and the find bar show, in Indonesian. Plain text handling, tested
// without a display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorna::shell::gtk {

// "Mengunduh <name>… <p> %" while the size is known (total > 0), else "Mengunduh <name>… <size>".
std::string download_running_text(std::string_view name, std::uint64_t received,
                                  std::uint64_t total);
std::string download_finished_text(std::string_view name);  // "Unduhan selesai: <name>"
// "Unduhan gagal: <name>", and " — <reason>" when there is one.
std::string download_failed_text(std::string_view name, std::string_view reason = {});
constexpr std::string_view DOWNLOAD_FOLDER_REASON = "folder Unduhan tidak dapat ditulisi";
constexpr std::string_view DOWNLOAD_DISK_FULL_REASON = "disk penuh";
// A short reason for the failure line, from the engine's error: the connection broke, the
// Downloads folder cannot be written, the disk is full (`disk_full_message`: the system's own
// words for it, as the error may carry them translated); empty where the error tells none.
std::string download_failure_reason(bool network, bool destination, std::string_view message,
                                    std::string_view disk_full_message = {});
// A complete download that could not get its final name: "Unduhan tersimpan sebagai <name>".
std::string download_kept_text(std::string_view name);
std::string download_open_failed_text(std::string_view name);  // "Tidak dapat membuka <name>"
// A byte count as people read it: "512 B", "1,5 KB", "12,0 MB" (decimal comma, 1024 steps).
std::string size_text(std::uint64_t bytes);

// "<n> hasil", "lebih dari <max> hasil" when count exceeds max, or "Tidak ditemukan".
std::string find_result_text(std::uint64_t count, std::uint64_t max);

}  // namespace vorna::shell::gtk
