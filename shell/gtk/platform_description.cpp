// The start line's description of this platform: what support needs to know of the system the
// program runs on.
#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gtk_backend.h"

namespace vorna::shell::gtk {
namespace {

std::string version(unsigned major, unsigned minor, unsigned micro) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

}  // namespace

// Gives one line such as "Linux 6.1.0 x86_64, WebKitGTK 2.50.0, GTK 3.24.0, scale 2".
std::string GtkBackend::describe() const {
  std::string text;
  utsname system{};
  // The separator is added inside this branch, so if uname fails the text simply starts at the
  // engine's version.
  if (::uname(&system) == 0) {
    text.append(system.sysname).append(" ").append(system.release).append(" ");
    text.append(system.machine).append(", ");
  }
  // These getters report the libraries loaded at run time, not the headers the program was built
  // with.
  text.append("WebKitGTK ")
      .append(version(webkit_get_major_version(), webkit_get_minor_version(),
                      webkit_get_micro_version()));
  text.append(", GTK ").append(
      version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display may name no primary monitor, so its first one stands in; without a display or
  // monitor the scale is left out.
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) {
    text.append(", scale ").append(std::to_string(gdk_monitor_get_scale_factor(monitor)));
  }
  return text;
}

}  // namespace vorna::shell::gtk
