#include "log/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vorna::log {
namespace {

struct PrefixCase {
  LocalTime time;
  const char* expected;
};

TEST(LogLineFormat, TimeWithItsUtcOffsetStartsEveryLine) {
  const PrefixCase cases[] = {
      {{2026, 12, 17, 14, 3, 12, 345, 7 * 60}, "2026-12-17 14:03:12.345 +07:00 "},
      {{2026, 1, 2, 3, 4, 5, 6, 0}, "2026-01-02 03:04:05.006 +00:00 "},
      {{2026, 6, 30, 23, 59, 59, 999, -(3 * 60 + 30)}, "2026-06-30 23:59:59.999 -03:30 "},
      {{2027, 3, 1, 0, 0, 0, 0, 5 * 60 + 45}, "2027-03-01 00:00:00.000 +05:45 "},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time_prefix(c.time), c.expected);
}

TEST(LogLineFormat, EachLineOfATextIsOneLineWithTheTimeInFront) {
  const LocalTime time{2026, 12, 17, 14, 3, 12, 345, 420};
  EXPECT_EQ(format_lines(time, "first\r\n\nsecond https://a.example/x\n"),
            "2026-12-17 14:03:12.345 +07:00 first\n"
            "2026-12-17 14:03:12.345 +07:00 second https://a.example\n");
  EXPECT_EQ(format_lines(time, ""), "");
}

struct ReductionCase {
  const char* text;
  const char* expected;
};

TEST(LogLineFormat, AddressesKeepOnlyWhatACustomerWouldSend) {
  const ReductionCase cases[] = {
      // http and https: scheme and host, nothing of user, port, path, query or fragment
      {"https://app.example.com/portofolio/42?token=abc#saham", "https://app.example.com"},
      {"Gagal membuka tautan di browser: HTTPS://User:Secret@Bank.example:8443/a?b",
       "Gagal membuka tautan di browser: https://Bank.example"},
      {"http://[::1]:8080/x", "http://[::1]"},
      {"open \"https://a.example/p?q=1\" failed", "open \"https://a.example\" failed"},
      {"https://a.example?only=query", "https://a.example"},
      // a person or a number: the scheme only
      {"mailto:budi@example.co.id?subject=halo", "mailto:"},
      {"tel:+6281234567890 tidak didukung", "tel: tidak didukung"},
      {"whatsapp://send?phone=628123", "whatsapp:"},
      {"tg:resolve?domain=x", "tg:"},
      // a proxy address with credentials, and other slashed schemes: the scheme only
      {"proxy socks5://agus:rahasia@10.0.0.1:1080 down", "proxy socks5: down"},
      {"file:///home/budi/laporan.pdf", "file:"},
      // not addresses: left as they are
      {"gagal menjalankan aplikasi VORNA: cannot open display :0",
       "gagal menjalankan aplikasi VORNA: cannot open display :0"},
      {"check: unreachable via proxy.kantor.local:3128 in 3004 ms",
       "check: unreachable via proxy.kantor.local:3128 in 3004 ms"},
      {"C:\\Users\\budi\\AppData", "C:\\Users\\budi\\AppData"},
      {"14:03:12 mytel:123 telx:1", "14:03:12 mytel:123 telx:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(reduce_addresses(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vorna::log
