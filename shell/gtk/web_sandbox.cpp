#include "shell/gtk/web_sandbox.h"

#include <gio/gio.h>
#include <glib.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/gtk/gobject_ref.h"

namespace vorna::shell::gtk {
namespace {

// The descriptor number the launcher reads the system-call filter from, as in WebKit's calls.
constexpr int FILTER_FD = 3;

// A filter that allows every call: what is checked is that the kernel takes a filter at all
// (WebKitGTK always hands its web processes one), not which calls it refuses.
Result<int> allow_all_filter() {
  const sock_filter allow_all[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
  int fd = ::memfd_create("vorna-sandbox-check", MFD_CLOEXEC);
  if (fd < 0) return make_error(std::string("memfd_create: ") + std::strerror(errno));
  if (::write(fd, allow_all, sizeof allow_all) != static_cast<ssize_t>(sizeof allow_all) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    ::close(fd);
    return make_error(std::string("cannot write the system-call filter: ") + std::strerror(error));
  }
  return fd;
}

std::string trimmed(const char* text) {
  std::string result = text != nullptr ? text : "";
  while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
  return result;
}

}  // namespace

void keep_web_sandbox_mandatory() {
  g_unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
}

Result<void> check_web_sandbox() {
  auto filter = allow_all_filter();
  if (!filter) return filter.error();
  auto launcher = GObjectRef<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  g_subprocess_launcher_take_fd(launcher.get(), *filter, FILTER_FD);
  const std::string filter_fd = std::to_string(FILTER_FD);
  // --unshare-all: PID, network, UTS and IPC namespaces, and a user namespace where one can be
  // made; a launcher that is not set-uid needs one anyway, as for WebKit's own calls. Inside a
  // container WebKit makes the same call to decide whether the sandbox works there, and runs
  // web content without it when the call fails.
  GError* error = nullptr;
  auto process = GObjectRef<GSubprocess>::adopt(g_subprocess_launcher_spawn(
      launcher.get(), &error, SANDBOX_LAUNCHER, "--unshare-all", "--die-with-parent", "--ro-bind",
      "/", "/", "--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--seccomp",
      filter_fd.c_str(), "--", "true", nullptr));
  if (!process) {
    std::string reason = error != nullptr ? error->message : "cannot start";
    g_clear_error(&error);
    return make_error(std::string(SANDBOX_LAUNCHER) + ": " + reason);
  }
  char* diagnostics = nullptr;
  if (!g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, nullptr, &diagnostics,
                                     &error)) {
    std::string reason = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return make_error(std::string(SANDBOX_LAUNCHER) + ": " + reason);
  }
  std::string said = trimmed(diagnostics);
  g_free(diagnostics);
  if (g_subprocess_get_if_exited(process.get()) && g_subprocess_get_exit_status(process.get()) == 0)
    return success();
  if (said.empty()) said = std::string(SANDBOX_LAUNCHER) + " failed";
  return make_error(said);
}

void enable_web_sandbox(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace vorna::shell::gtk
