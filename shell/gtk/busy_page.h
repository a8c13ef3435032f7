// A window whose page stops responding for a while asks the user whether to wait or to reload
// it, and lets the question go once the page answers again.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace vorna::shell::gtk {

// For the lifetime of the view; what happens goes to `report` (the support log) too.
void ask_about_busy_page(WebKitWebView* view, ReportLine report = {});

}  // namespace vorna::shell::gtk
