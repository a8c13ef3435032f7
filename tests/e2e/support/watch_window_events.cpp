// Writes the X events of every new top-level window, one line each, from its creation on:
//   create ID X Y W H | configure ID X Y W H SYNTHETIC | reparent ID PARENT | map ID MAXIMIZED
//   | unmap ID
// MAXIMIZED is whether _NET_WM_STATE holds both maximised states when the map is reported.
// Prints "ready" once it listens; runs until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

bool maximized(Display* display, Window window) {
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool vert = false, horz = false;
  if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &remaining, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      vert = vert || atoms[i] == vertical;
      horz = horz || atoms[i] == horizontal;
    }
  }
  if (data != nullptr) XFree(data);
  return vert && horz;
}

// A window may be gone before the watcher asks for its events: not a reason to stop watching.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case CreateNotify: {
        const XCreateWindowEvent& e = event.xcreatewindow;
        if (e.parent != root) break;
        XSelectInput(display, e.window, StructureNotifyMask);
        std::printf("create %lu %d %d %d %d\n", e.window, e.x, e.y, e.width, e.height);
        break;
      }
      case ConfigureNotify: {
        const XConfigureEvent& e = event.xconfigure;
        if (e.event != e.window) break;  // the root's view of its children: the frames
        std::printf("configure %lu %d %d %d %d %d\n", e.window, e.x, e.y, e.width, e.height,
                    e.send_event ? 1 : 0);
        break;
      }
      case ReparentNotify:
        if (event.xreparent.event != event.xreparent.window) break;
        std::printf("reparent %lu %lu\n", event.xreparent.window, event.xreparent.parent);
        break;
      case MapNotify:
        if (event.xmap.event != event.xmap.window) break;
        std::printf("map %lu %d\n", event.xmap.window,
                    maximized(display, event.xmap.window) ? 1 : 0);
        break;
      case UnmapNotify:
        if (event.xunmap.event != event.xunmap.window) break;
        std::printf("unmap %lu\n", event.xunmap.window);
        break;
      default:
        break;
    }
    std::fflush(stdout);
  }
}
