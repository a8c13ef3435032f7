#include "app/integration/single_instance/single_instance.h"

namespace vorna::integration {

void bring_window_forward(shell::App& app, std::string_view label) {
  shell::Window* window = app.get_window(label);
  if (window == nullptr) return;
  // Each request may fail on its own (a window manager may refuse one); the next still runs.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace vorna::integration
