// Starts a program and watches it from outside: the time from exec until a given colour first
// shows on the X screen, and the peak proportional set size (PSS) of the program's own process
// and of its whole process tree, sampled from /proc/<pid>/smaps_rollup.
//
// Usage: vorna_startup_probe RRGGBB TIMEOUT_S SETTLE_S -- PROGRAM [ARGS...]
// Prints one line: paint_ms=<ms> pss_main_kib=<KiB> pss_tree_kib=<KiB>  (paint_ms=-1: never)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return 0;
}

// Parent of every process, from /proc/<pid>/stat (the field after the parenthesised name).
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> result;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent;
    if (rest >> state >> parent) result[std::stoi(name)] = parent;
  }
  return result;
}

std::vector<pid_t> tree(pid_t root) {
  auto parent_of = parents();
  std::vector<pid_t> members{root};
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (const auto& [pid, parent] : parent_of) {
      if (parent == members[i]) members.push_back(pid);
    }
  }
  return members;
}

bool screen_shows(Display* display, unsigned long rgb) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image =
      XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool found = false;
  for (int y = 0; y < attributes.height && !found; y += 2) {
    for (int x = 0; x < attributes.width; x += 2) {
      if ((XGetPixel(image, x, y) & 0xffffff) == rgb) {
        found = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::string(argv[4]) != "--") {
    std::fprintf(stderr, "usage: %s RRGGBB TIMEOUT_S SETTLE_S -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
  const auto timeout = std::chrono::duration<double>(std::atof(argv[2]));
  const auto settle = std::chrono::duration<double>(std::atof(argv[3]));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }

  const auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  setpgid(child, child);

  long paint_ms = -1;
  long peak_main = 0;
  long peak_tree = 0;
  auto last_sample = Clock::time_point{};
  while (true) {
    const auto now = Clock::now();
    if (paint_ms < 0 && screen_shows(display, rgb)) {
      paint_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
    if (now - last_sample >= std::chrono::milliseconds(50)) {
      last_sample = now;
      long tree_total = 0;
      for (pid_t pid : tree(child)) tree_total += pss_kib(pid);
      peak_main = std::max(peak_main, pss_kib(child));
      peak_tree = std::max(peak_tree, tree_total);
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "the program ended early\n");
      child = -1;
      break;
    }
    const auto elapsed = Clock::now() - start;
    if (paint_ms >= 0 && elapsed >= std::chrono::milliseconds(paint_ms) + settle) break;
    if (paint_ms < 0 && elapsed >= timeout) break;
    // Grabbing the screen costs the X server a copy of it: poll gently, so the probe
    // does not slow down what it measures.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (child > 0) {
    kill(-child, SIGTERM);
    for (int i = 0; i < 100 && waitpid(child, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  XCloseDisplay(display);
  std::printf("paint_ms=%ld pss_main_kib=%ld pss_tree_kib=%ld\n", paint_ms, peak_main, peak_tree);
  return paint_ms >= 0 ? 0 : 1;
}
