/*
 * Turns a target URL into an allow or refuse answer for navigations and for new windows. Both
 * entry points go through one shared routine that parses the URL, asks the internal-URL test and,
 * for external targets, calls the launcher. So asking for a decision has a side effect: each call
 * can open the URL outside.
 */
#include "app/navigation/navigation_policy.h"

#include <optional>
#include <string>

#include "app/navigation/internal_url.h"
#include "url/url.h"

namespace vorna::navigation {
namespace {

// Stay is the one value that becomes an allow; Outside and Nowhere both end in refusal.
enum class Route { Stay, Outside, Nowhere };

Route route(std::string_view target_url, const NavigationContext& context,
            ExternalLauncher& launcher, std::ostream& err) {
  // The web view only hands over URLs it has parsed itself; anything we cannot parse must not
  // reach the system handler.
  const std::optional<url::Url> target = url::parse(target_url);
  if (!target) return Route::Nowhere;
  if (is_internal_url(*target, context.service_host, context.internal_host)) return Route::Stay;

  // The launcher gets the parser's serialisation, not the raw input, so it sees the same URL that
  // was judged.
  const std::string href = target->href();
  if (Result<void> opened = launcher.open(href); !opened) {
    // The line is put together first and then written in one insertion and flushed.
    std::string line(OPEN_OUTSIDE_FAILURE_PREFIX);
    line += opened.message();
    line += '\n';
    err << line << std::flush;
  }
  return Route::Outside;
}

}  // namespace

NavigationDecision decide_navigation(std::string_view target_url, const NavigationContext& context,
                                     ExternalLauncher& launcher, std::ostream& err) {
  return route(target_url, context, launcher, err) == Route::Stay ? NavigationDecision::Allow
                                                                  : NavigationDecision::Refuse;
}

NewWindowDecision decide_new_window(std::string_view target_url, const NavigationContext& context,
                                    ExternalLauncher& launcher, std::ostream& err) {
  return route(target_url, context, launcher, err) == Route::Stay ? NewWindowDecision::Allow
                                                                  : NewWindowDecision::Deny;
}

}  // namespace vorna::navigation
