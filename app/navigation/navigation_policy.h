// The decisions of the main window's navigation and new-window handlers.
#pragma once

#include <ostream>
#include <string_view>

#include "app/config/internal_origin.h"
#include "app/config/service_host.h"
#include "base/result.h"

namespace vorna::navigation {

// Hands a URL to the operating system's default handler for it.
class ExternalLauncher {
 public:
  virtual ~ExternalLauncher() = default;
  virtual Result<void> open(std::string_view url) = 0;
};

struct NavigationContext {
  std::string_view service_host;
  std::string_view internal_host;
};

// What the program itself uses: the compiled-in service host and the internal origin's host.
inline NavigationContext program_navigation_context() {
  return NavigationContext{config::SERVICE_HOST, config::INTERNAL_ORIGIN_HOST};
}

enum class NavigationDecision { Allow, Refuse };
enum class NewWindowDecision { Allow, Deny };

// Internal targets are allowed. External ones are handed to `launcher` (full serialisation,
// fragment included) and refused whether or not that worked; a failed launch writes one line
// to `err`. A target that does not parse is refused and opened nowhere.
NavigationDecision decide_navigation(std::string_view target_url, const NavigationContext& context,
                                     ExternalLauncher& launcher, std::ostream& err);

// The same rule for window.open and "_blank" targets: internal -> the web view's default
// handling, external -> opened outside and no window.
NewWindowDecision decide_new_window(std::string_view target_url, const NavigationContext& context,
                                    ExternalLauncher& launcher, std::ostream& err);

// Text written before the launcher's error message when a link cannot be opened outside.
inline constexpr std::string_view OPEN_OUTSIDE_FAILURE_PREFIX = "Gagal membuka tautan di browser: ";

}  // namespace vorna::navigation
