#include "shell/gtk/startup_id.h"

#include <charconv>

namespace vorna::shell::gtk {

std::uint32_t startup_id_time(std::string_view startup_id) {
  constexpr std::string_view marker = "_TIME";
  const std::size_t at = startup_id.rfind(marker);
  if (at == std::string_view::npos) return 0;
  const char* first = startup_id.data() + at + marker.size();
  const char* last = startup_id.data() + startup_id.size();
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(first, last, time);
  // GTK reads the digits that follow and ignores the rest; so do we.
  if (error != std::errc{} || end == first) return 0;
  return time;
}

}  // namespace vorna::shell::gtk
