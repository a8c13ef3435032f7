// Special schemes and their default ports (URL Standard, "special scheme").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace baseline::url::detail {

bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme; nothing for "file" and for non-special schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace baseline::url::detail
