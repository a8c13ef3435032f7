// Start-up notification ids as X11 launchers make them (freedesktop.org start-up
// notification): any unique text, conventionally ending in "_TIME" and the X server time of
// the user's action that started the launch.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorna::shell::gtk {

// The X server time in the id's "_TIME<digits>" part, or 0 (X11's CurrentTime) when it has
// none or the number does not fit 32 bits.
std::uint32_t startup_id_time(std::string_view startup_id);

}  // namespace vorna::shell::gtk
