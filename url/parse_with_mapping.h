// The basic URL parser with a chosen domain mapping and route, for comparing the ASCII
// shortcut with ICU's full processing and the common shape's short route with the state
// machine. The program itself calls parse().
#pragma once

#include <optional>
#include <string_view>

#include "url/idna.h"
#include "url/url.h"

namespace vorna::url::detail {

// Whether a URL of the common shape (see common_shape.h) takes its short route or, like every
// other URL, goes through the state machine. Both give the same URL.
enum class Route { short_route_first, state_machine_only };

std::optional<Url> parse_with_domain_mapping(std::string_view input, const Url* base,
                                             DomainMapping mapping,
                                             Route route = Route::short_route_first);

}  // namespace vorna::url::detail
