// The words of the question a user's close of the program asks while downloads still run
// (both platforms).
#pragma once

namespace vorna::shell {

inline constexpr const char* DOWNLOADS_QUESTION_TITLE = "VORNA";
inline constexpr const char* DOWNLOADS_QUESTION_INSTRUCTION = "Unduhan masih berjalan.";
inline constexpr const char* DOWNLOADS_QUESTION_CONTENT =
    "Jika VORNA ditutup sekarang, unduhan yang belum selesai dibatalkan.";
inline constexpr const char* DOWNLOADS_QUESTION_WAIT = "Tunggu";
inline constexpr const char* DOWNLOADS_QUESTION_CLOSE = "Tutup dan batalkan";

}  // namespace vorna::shell
