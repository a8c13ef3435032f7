// The page->host channel: a hidden bridge object in the page and a script message handler
// with reply on the host side.
#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/gtk/view_hooks.h"

namespace vorna::shell::gtk {

// Name of the script message handler the bridge posts to.
inline constexpr const char* PAGE_BRIDGE_HANDLER = "vornaIpc";

// The message handler is visible to every frame of the page, sub-frames (third-party iframes)
// included, and does not say which frame posted. The bridge runs in the top frame only and
// signs its messages with a secret of the web view, so that a message without it, from a
// sub-frame or posted around the bridge, is refused instead of being taken for the top page.
std::string new_bridge_secret();

// The page-side bridge: defines window.__vornaIpc.invoke(command, args) -> Promise,
// non-enumerable, non-configurable and read-only, posting { cmd, args, key, url } to the
// handler, url being the address of the document the bridge was made for.
std::string page_bridge_script(const std::string& secret);

// Registers the handler on the manager and routes each message carrying the secret to
// hooks->page_request, attributed to the document that sent it. A refused request rejects the
// page's promise with the refusal text.
bool connect_page_bridge(WebKitUserContentManager* manager, std::shared_ptr<ViewHooks> hooks,
                         std::string secret);

}  // namespace vorna::shell::gtk
