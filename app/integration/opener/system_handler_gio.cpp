// The system-handler launch on Linux: GIO's default handlers (xdg-open semantics).
#include <sys/stat.h>

#include <gio/gio.h>

#include <memory>
#include <string>

#include "app/integration/opener/system_handler.h"

namespace vorna::integration {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using FilePtr = std::unique_ptr<GFile, GObjectUnref>;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using TextPtr = std::unique_ptr<gchar, GFree>;

Error error_from(GError* raw) {
  ErrorPtr error(raw);
  return make_error(error ? error->message : "unknown error");
}

Result<void> launch_uri(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) return error_from(error);
  return success();
}

// An existing file or directory is opened through its file URI: its default program, or the
// file manager for a directory. Metadata follows links, as the target would be opened.
bool names_existing_file(const std::string& target) {
  struct stat info {};
  return !target.empty() && ::stat(target.c_str(), &info) == 0;
}

Result<void> launch_with_program(const std::string& target, const std::string& program) {
  // The target is one argv element: never parsed by a shell, whatever bytes it holds.
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(target.c_str()),
                   nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    return error_from(error);
  }
  return success();
}

}  // namespace

Result<void> launch_system_handler(std::string_view target,
                                   std::optional<std::string_view> program) {
  const std::string text(target);
  if (text.find('\0') != std::string::npos) {
    return make_error("target contains a NUL byte");
  }
  if (program) {
    const std::string name(*program);
    if (name.empty() || name.find('\0') != std::string::npos) {
      return make_error("invalid program name");
    }
    return launch_with_program(text, name);
  }
  if (names_existing_file(text)) {
    FilePtr file(g_file_new_for_path(text.c_str()));
    TextPtr uri(g_file_get_uri(file.get()));
    return launch_uri(uri.get());
  }
  return launch_uri(text.c_str());
}

}  // namespace vorna::integration
