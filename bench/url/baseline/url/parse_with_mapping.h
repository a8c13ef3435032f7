// The basic URL parser with a chosen domain mapping, for comparing the ASCII shortcut with
// ICU's full processing. The program itself calls parse().
#pragma once

#include <optional>
#include <string_view>

#include "bench/url/baseline/url/idna.h"
#include "bench/url/baseline/url/url.h"

namespace baseline::url::detail {

std::optional<Url> parse_with_domain_mapping(std::string_view input, const Url* base,
                                             DomainMapping mapping);

}  // namespace baseline::url::detail
