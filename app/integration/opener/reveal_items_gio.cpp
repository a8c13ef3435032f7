// Reveal on Linux: the file manager's FileManager1 D-Bus service selects the items; without
// one, the folder of the first item opens in the default file manager.
#include <sys/stat.h>

#include <gio/gio.h>

#include <memory>
#include <string>

#include "app/integration/opener/reveal_items.h"
#include "app/integration/opener/system_handler.h"

namespace vorna::integration {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

std::string file_uri(const std::string& path) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<gchar, GFree> uri(g_file_get_uri(file.get()));
  return uri.get();
}

std::string parent_folder(const std::string& path) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<GFile, GObjectUnref> parent(g_file_get_parent(file.get()));
  // The root has no parent and stands for itself: "/" gives "/", "/tmp/a" gives "/tmp".
  if (!parent) return path;
  std::unique_ptr<gchar, GFree> folder(g_file_get_path(parent.get()));
  return folder ? std::string(folder.get()) : path;
}

bool show_items_over_dbus(const std::vector<std::string>& paths) {
  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!bus) return false;

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& path : paths) {
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
  }
  raw = nullptr;
  // Waits at most 5000 ms. "(ass)" is the array of URIs followed by one string, here empty;
  // g_variant_new uses up the builder, and the call takes over the floating tuple. A missing
  // service, an error reply and a timeout all come back as null, which sends the caller to its
  // fallback.
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
  error.reset(raw);
  return reply != nullptr;
}

}  // namespace

Result<void> reveal_items(const std::vector<std::string>& paths) {
  if (paths.empty()) return make_error("no path to reveal");
  for (const std::string& path : paths) {
    struct stat info {};
    // All paths are checked before anything is shown, so one bad path means no window opens. A NUL
    // would cut c_str() short and test a different path; stat follows links, so a dangling link
    // counts as missing.
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) {
      return make_error("path does not exist: " + path);
    }
  }
  // The fallback selects nothing and covers one folder: for /a/x and /b/y it opens /a.
  if (show_items_over_dbus(paths)) return success();
  return launch_system_handler(parent_folder(paths.front()));
}

}  // namespace vorna::integration
