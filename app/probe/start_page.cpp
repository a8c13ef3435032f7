/*
 * Swaps the entry's start URL for the built-in page when the service cannot be reached.
 */
#include "app/probe/start_page.h"

#include <string>

namespace vorna::probe {

void choose_start_page(shell::WindowConfigEntry& working_copy, bool reachable) {
  if (reachable) return;
  working_copy.start_url = shell::StartUrl::builtin_page(std::string(FALLBACK_START_PAGE));
}

}  // namespace vorna::probe
