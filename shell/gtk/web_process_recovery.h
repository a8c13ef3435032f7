// A window whose web content process dies does not keep showing the dead page's last frame:
// it loads the page again in a new process, with the same settings, scripts and handlers.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace vorna::shell::gtk {

// For the lifetime of the view; what happened goes to `report` (the support log) too.
void recover_from_web_process_death(WebKitWebView* view, ReportLine report = {});

// Ends the view's web process at the user's request; every view it served loads its page again
// in a new one. Such an end is never taken for a crash.
void reload_in_new_web_process(WebKitWebView* view);

}  // namespace vorna::shell::gtk
