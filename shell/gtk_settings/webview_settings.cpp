#include "shell/gtk_settings/webview_settings.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/core/engine_proxy.h"

namespace vorna::shell::gtk {
namespace {

namespace fs = std::filesystem;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

bool is_absolute_path(const char* path) {
  return path != nullptr && path[0] == '/';
}

Result<void> create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && !fs::is_directory(folder, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) {
    return make_error("cannot create the web data folder " + folder.string() + ": " +
                      error.message());
  }
  return success();
}

// The engine zooms the page on a pinch (its own zoom gesture on the view, for touch screens and
// touchpads) and has no switch for it. Its gestures run after the view's "event" signal, so the
// pinch is stopped there: touchpad pinch events, and every touch of a second finger while one
// is down. Keyboard and wheel need nothing: WebKitGTK has no Ctrl+plus/minus/0 or Ctrl+wheel
// zoom of its own, and the page keeps those keys and wheel turns.
struct PinchFilter {
  int touches = 0;
};

gboolean on_view_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* filter = static_cast<PinchFilter*>(data);
  switch (event->type) {
    case GDK_TOUCHPAD_PINCH:
      return TRUE;
    case GDK_TOUCH_BEGIN:
      return ++filter->touches > 1;
    case GDK_TOUCH_UPDATE:
      return filter->touches > 1;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
      const bool second_finger = filter->touches > 1;
      if (filter->touches > 0) --filter->touches;
      return second_finger;
    }
    default:
      return FALSE;
  }
}

void stop_pinch_zoom(WebKitWebView* view) {
  auto* filter = new PinchFilter;
  g_object_set_data_full(G_OBJECT(view), "vorna-pinch-filter", filter,
                         [](gpointer data) { delete static_cast<PinchFilter*>(data); });
  g_signal_connect(view, "event", G_CALLBACK(on_view_event), filter);
}

void apply_background(WebKitWebView* view, const WindowConfigEntry& config) {
  GdkRGBA colour{};
  if (config.transparent) {
    colour = GdkRGBA{0.0, 0.0, 0.0, 0.0};
  } else if (config.background_color) {
    const Rgba& c = *config.background_color;
    colour = GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a == 0 ? 0.0 : 1.0};
  } else {
    return;
  }
  webkit_web_view_set_background_color(view, &colour);
}

// A proxy the configuration names replaces the system's for every request of the engine.
void use_configured_proxy(WebKitWebsiteDataManager* manager, const WindowConfigEntry& config) {
  const auto proxy = engine_proxy(config);
  if (!proxy) return;
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy->c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace

Result<std::string> web_data_directory(const std::string& identifier,
                                       const WindowConfigEntry& config) {
  if (config.data_directory) return *config.data_directory;
  if (identifier.empty()) return make_error("the application identifier is empty");
  // XDG Base Directory: a relative XDG_DATA_HOME is invalid and ignored.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (is_absolute_path(data_home)) return (fs::path(data_home) / identifier).string();
  const char* home = std::getenv("HOME");
  if (!is_absolute_path(home)) home = g_get_home_dir();
  if (!is_absolute_path(home)) return make_error("cannot find the home folder");
  return (fs::path(home) / ".local" / "share" / identifier).string();
}

Result<WebKitWebContext*> create_web_context(const std::string& identifier,
                                             const WindowConfigEntry& config) {
  if (config.incognito) {
    std::unique_ptr<WebKitWebsiteDataManager, GObjectUnref> manager(
        webkit_website_data_manager_new_ephemeral());
    use_configured_proxy(manager.get(), config);
    return webkit_web_context_new_with_website_data_manager(manager.get());
  }

  auto folder = web_data_directory(identifier, config);
  if (!folder) return folder.error();
  const fs::path data(*folder);
  if (auto created = create_folder(data); !created) return created.error();

  const std::string cache = (data / "cache").string();
  std::unique_ptr<WebKitWebsiteDataManager, GObjectUnref> manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr)));
  // Without a persistent store WebKitGTK keeps cookies in memory only, and logins are lost.
  const std::string cookies = (data / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  use_configured_proxy(manager.get(), config);
  return webkit_web_context_new_with_website_data_manager(manager.get());
}

WebKitWebsitePolicies* create_website_policies() {
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

Result<void> apply_webview_settings(WebKitWebView* view, const WindowConfigEntry& config) {
  if (view == nullptr) return make_error("no web view to apply the settings to");
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Every window.open reaches the new-window handler, as the policy decides each one; WebKit's
  // own pop-up blocker would drop those not started by a click before the handler saw them.
  g_object_set(settings,                                                        //
               "enable-javascript", config.javascript_disabled ? FALSE : TRUE,  //
               "enable-developer-extras", config.devtools ? TRUE : FALSE,       //
               "enable-back-forward-navigation-gestures", FALSE,                //
               "media-playback-requires-user-gesture", FALSE,                   //
               "javascript-can-open-windows-automatically", TRUE,               //
               nullptr);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (!config.zoom_hotkeys_enabled) stop_pinch_zoom(view);
  apply_background(view, config);
  return success();
}

}  // namespace vorna::shell::gtk
