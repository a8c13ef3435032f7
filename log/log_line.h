// The support log's line format, free of any platform: the local time with its UTC offset in
// front, and every address in the text cut down to what a customer would not mind sending.
#pragma once

#include <string>
#include <string_view>

namespace vorna::log {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int utc_offset_minutes = 0;  // east of UTC positive: +07:00 is 420
};

// "2026-12-17 14:03:12.345 +07:00 " — the front of every line.
std::string format_time_prefix(const LocalTime& time);

// The text with every address reduced: http and https to their scheme and host
// ("https://user:pw@host:8080/path?q#f" → "https://host"); any other "scheme://…", and the
// schemes that name a person or a number without slashes ("mailto:", "tel:", …), to the scheme
// alone. Text that is not an address ("error: …", "host:8080", "C:\…") stays as it is.
std::string reduce_addresses(std::string_view text);

// The lines of `text` as they go into the file: each non-empty line of the text (split at line
// feeds, carriage returns dropped) with the prefix in front, reduced, ending in a line feed.
std::string format_lines(const LocalTime& time, std::string_view text);

}  // namespace vorna::log
