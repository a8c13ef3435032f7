// Prints the start-up notification messages broadcast on the X display ("new: ...",
// "remove: ID=..."), one per line, as a launcher's busy cursor would see them. First it prints
// "time <X server time>", which a test can put into a start-up id as the launch's time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, PropertyChangeMask);
  const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);

  // The server's time now: the stamp of a property change on a window of our own.
  const Window own = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, own, PropertyChangeMask);
  const Atom stamp = XInternAtom(display, "VORNA_E2E_TIME", False);
  XChangeProperty(display, own, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != PropertyNotify || event.xproperty.window != own);
  std::printf("time %lu\n", static_cast<unsigned long>(event.xproperty.time));
  std::fflush(stdout);

  // A message comes in 20-byte pieces from one sender window, the last ending in a NUL.
  std::map<Window, std::string> partial;
  while (true) {
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.format != 8) continue;
    const Atom type = event.xclient.message_type;
    if (type != begin && type != more) continue;
    std::string& text = partial[event.xclient.window];
    if (type == begin) text.clear();
    const char* bytes = event.xclient.data.b;
    const std::size_t length = strnlen(bytes, 20);
    text.append(bytes, length);
    if (length < 20) {
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
      partial.erase(event.xclient.window);
    }
  }
}
