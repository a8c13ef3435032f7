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

// The page-side bridge: defines window.__vornaIpc.invoke(command, args) -> Promise,
// non-enumerable, non-configurable and read-only, posting { cmd, args } to the handler.
const std::string& page_bridge_script();

// Registers the handler on the manager and routes each message to hooks->page_request. A
// refused request rejects the page's promise with the refusal text.
bool connect_page_bridge(WebKitUserContentManager* manager, std::shared_ptr<ViewHooks> hooks);

}  // namespace vorna::shell::gtk
