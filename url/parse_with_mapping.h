// The basic URL parser with a chosen domain mapping, for comparing the ASCII shortcut with
// ICU's full processing. The program itself calls parse().
#pragma once

#include <optional>
#include <string_view>

#include "url/idna.h"
#include "url/url.h"

namespace vorna::url::detail {

std::optional<Url> parse_with_domain_mapping(std::string_view input, const Url* base,
                                             DomainMapping mapping);

}  // namespace vorna::url::detail
