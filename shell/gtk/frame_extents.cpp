#include "shell/gtk/frame_extents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <thread>

namespace vorna::shell::gtk {
namespace {

// How long a window manager may take to announce the frame of a window it has not mapped yet.
constexpr auto FRAME_ANSWER_WAIT = std::chrono::milliseconds(300);

std::optional<PhysicalSize> announced_extents(Display* display, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &remaining, &data);
  std::optional<PhysicalSize> extents;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr) {
    const auto* values = reinterpret_cast<const long*>(data);  // left, right, top, bottom
    if (values[0] >= 0 && values[1] >= 0 && values[2] >= 0 && values[3] >= 0) {
      extents = PhysicalSize{static_cast<std::uint32_t>(values[0] + values[1]),
                             static_cast<std::uint32_t>(values[2] + values[3])};
    }
  }
  if (data != nullptr) XFree(data);
  return extents;
}

}  // namespace

std::optional<PhysicalSize> window_frame_extents(GtkWidget* widget) {
  gtk_widget_realize(widget);
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr || !GDK_IS_X11_WINDOW(native)) return std::nullopt;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(native));
  const ::Window window = GDK_WINDOW_XID(native);
  const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (auto known = announced_extents(display, window, property)) return known;
  if (gtk_widget_get_mapped(widget)) return std::nullopt;
  // Only a running window manager that names the request among what it supports answers it;
  // without one (a bare X server, a kiosk) there is no frame to wait for.
  if (!gdk_x11_screen_supports_net_wm_hint(
          gdk_window_get_screen(native),
          gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return std::nullopt;
  }

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  const ::Window root = DefaultRootWindow(display);
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + FRAME_ANSWER_WAIT;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto answered = announced_extents(display, window, property)) return answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace vorna::shell::gtk
