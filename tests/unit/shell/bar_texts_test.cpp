/*
 * Pins the exact Indonesian texts of the download and find bars, and the choice of a failure
 * reason. The functions under test turn plain numbers and strings into text, so the cases need no
 * window and no running download. The reason that download_failure_reason picks is the kind of
 * text download_failed_text takes as its optional second argument.
 */
#include "shell/gtk/bar_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna::shell::gtk {
namespace {

struct RunningCase {
  std::uint64_t received;
  std::uint64_t total;
  std::string text;
};

TEST(DownloadBarTexts, ShowShareWhenTheSizeIsKnownElseTheBytesSoFar) {
  // A total of 0 means the size is unknown, so the bytes are shown instead of a share. Both forms
  // cut rather than round: 505 of 1000 is 50.5 and shows 50 %, and 1024 * 1024 - 1 bytes show
  // 1023,9 KB. More bytes than announced stay at 100 %. The totals of 2^62 catch a plain received
  // * 100, which would overflow 64 bits.
  const std::vector<RunningCase> cases = {
      {0, 1000, "Mengunduh laporan.pdf\u2026 0 %"},
      {505, 1000, "Mengunduh laporan.pdf\u2026 50 %"},
      {999, 1000, "Mengunduh laporan.pdf\u2026 99 %"},
      {1000, 1000, "Mengunduh laporan.pdf\u2026 100 %"},
      {5000, 1000, "Mengunduh laporan.pdf\u2026 100 %"},
      {3, 1ULL << 62, "Mengunduh laporan.pdf\u2026 0 %"},
      {(1ULL << 62) - 1, 1ULL << 62, "Mengunduh laporan.pdf\u2026 99 %"},
      {0, 0, "Mengunduh laporan.pdf\u2026 0 B"},
      {1023, 0, "Mengunduh laporan.pdf\u2026 1023 B"},
      {1024, 0, "Mengunduh laporan.pdf\u2026 1,0 KB"},
      {1536, 0, "Mengunduh laporan.pdf\u2026 1,5 KB"},
      {1024 * 1024 - 1, 0, "Mengunduh laporan.pdf\u2026 1023,9 KB"},
      {12 * 1024 * 1024 + 300 * 1024, 0, "Mengunduh laporan.pdf\u2026 12,2 MB"},
      {3ULL << 30, 0, "Mengunduh laporan.pdf\u2026 3,0 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_running_text("laporan.pdf", c.received, c.total), c.text)
        << c.received << " of " << c.total;
  }
  EXPECT_EQ(download_finished_text("laporan (1).pdf"), "Unduhan selesai: laporan (1).pdf");
  EXPECT_EQ(download_failed_text("laporan.pdf"), "Unduhan gagal: laporan.pdf");
  // The dash appears only together with a reason; the call above without one ends at the name.
  EXPECT_EQ(download_failed_text("laporan.pdf", "koneksi terputus"),
            "Unduhan gagal: laporan.pdf \u2014 koneksi terputus");
  EXPECT_EQ(download_kept_text("laporan.pdf.part"), "Unduhan tersimpan sebagai laporan.pdf.part");
  EXPECT_EQ(download_open_failed_text("data.bin"), "Tidak dapat membuka data.bin");
}

// The maximum itself is still an exact count: 1000 of 1000 reads "1000 hasil", and only 1001 turns
// into "lebih dari".
TEST(FindBarTexts, CountNothingOrMoreThanTheMaximum) {
  EXPECT_EQ(find_result_text(0, 1000), "Tidak ditemukan");
  EXPECT_EQ(find_result_text(1, 1000), "1 hasil");
  EXPECT_EQ(find_result_text(1000, 1000), "1000 hasil");
  EXPECT_EQ(find_result_text(1001, 1000), "lebih dari 1000 hasil");
}

struct ReasonCase {
  const char* what;
  bool network;
  bool destination;
  const char* message;
  const char* reason;
};

// A full disk and an unwritable folder arrive with the same flags, so the message must decide
// between them. It counts as full when it holds the English system text or the translated one
// passed as the last argument, here "Ruang habis". With neither flag set the reason is empty.
TEST(DownloadFailureReason, SaysWhatTheErrorTells) {
  const ReasonCase cases[] = {
      {"connection broke", true, false, "Connection terminated unexpectedly", "koneksi terputus"},
      {"folder not writable", false, true, "Permission denied",
       "folder Unduhan tidak dapat ditulisi"},
      {"disk full", false, true, "Error writing: No space left on device", "disk penuh"},
      {"disk full, translated", false, true, "Ruang habis pada perangkat", "disk penuh"},
      {"nothing known", false, false, "Something", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_failure_reason(c.network, c.destination, c.message, "Ruang habis"), c.reason)
        << c.what;
  }
}

}  // namespace
}  // namespace vorna::shell::gtk
