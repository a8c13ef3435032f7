// Host settings of the GTK web view: the per-user web data folder with persistent cookies,
// cache and storage, and the engine settings (no developer tools, no zoom, no swipe
// navigation, the engine's context menu, autoplay without a gesture).
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "base/result.h"
#include "shell/window_config.h"

namespace vorna::shell::gtk {

// The web data folder: config.data_directory when set, else $XDG_DATA_HOME/<identifier>
// (~/.local/share/<identifier> when XDG_DATA_HOME is unset or not absolute). Not created.
Result<std::string> web_data_directory(const std::string& identifier,
                                       const WindowConfigEntry& config);

// Creates the web data folder with its parents (an error carries the file-system error; the
// program treats it as fatal) and a web context whose data, cache and SQLite cookie store live
// there. Not ephemeral. The caller owns the returned reference (g_object_unref) and registers
// its URI schemes on it before creating a web view with it.
Result<WebKitWebContext*> create_web_context(const std::string& identifier,
                                             const WindowConfigEntry& config);

// The web view's "website-policies" (media may autoplay without a user gesture). That property
// is construct-only, so pass it when creating the view:
//   g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "website-policies", policies, NULL)
// The caller owns the returned reference.
WebKitWebsitePolicies* create_website_policies();

// Applies the settings to a new web view before its first load: scripts per config, developer
// tools off, back/forward swipe off, media without a gesture, the engine's context menu left
// on, no pop-up blocker (every window.open goes to the new-window handler), and, unless
// config.zoom_hotkeys_enabled, pinch zoom stopped: the engine has no switch for it, so touchpad
// pinches and second-finger touches are swallowed by the view's "event" signal. The engine has
// no keyboard or Ctrl+wheel zoom at all, so those inputs stay the page's.
Result<void> apply_webview_settings(WebKitWebView* view, const WindowConfigEntry& config);

}  // namespace vorna::shell::gtk
