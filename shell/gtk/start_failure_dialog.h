// A start-up failure told in a dialog, for the one failure a desktop user must see even when
// the program was started from a menu (standard error then goes nowhere they look).
#pragma once

#include <string_view>

namespace vorna::shell::gtk {

// A modal error message, titled "VORNA", with one "Tutup" button; blocks until it is closed.
// GTK must be initialised.
void show_start_failure_dialog(std::string_view text);

}  // namespace vorna::shell::gtk
