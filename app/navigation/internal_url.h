// The internal-URL test: does a target stay in the window or go to the operating system?
#pragma once

#include <string_view>

#include "url/url.h"

namespace vorna::navigation {

// "http"/"https": internal when the host equals `service_host`, ends with "." + `service_host`
// (any depth), or equals `internal_host`. "mailto", "tel", "whatsapp", "tg": external. Every
// other scheme: internal. Hosts are compared byte for byte as the URL parser normalised them;
// port, userinfo, path, query and fragment play no part.
bool is_internal_url(const url::Url& target, std::string_view service_host,
                     std::string_view internal_host);

}  // namespace vorna::navigation
