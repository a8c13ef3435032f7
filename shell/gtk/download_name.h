// The file names downloads are saved under, made from the name a page or server suggested.
// Plain text handling, tested without a display.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::shell::gtk {

// The longest file name most Linux file systems take, in bytes.
constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// Used when nothing is left of the suggested name.
constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "unduhan";

// The suggested name made safe for a folder of the user's: "/", "\" and control characters
// become "_", format characters (bidirectional controls, soft hyphen, tags ...; not the
// joiners U+200C/U+200D) are dropped, ill-formed UTF-8 becomes U+FFFD, leading dots are dropped (no
// hidden files, no
// "." or ".."), and an empty result becomes "unduhan".
std::string safe_download_name(std::string_view suggested);

// The last part of an address's path, decoded and made safe ("unduhan" when there is none): the
// name of a download that failed before its response suggested one.
std::string name_from_address(std::string_view uri);

// A safe name with " (n)" before its extension when n > 0 ("laporan (1).pdf", "data
// (2).tar.gz"), cut on a UTF-8 boundary so that the result and `reserved_bytes` more (a
// temporary suffix) stay within MAX_FILE_NAME_BYTES; the extension is kept and the stem is cut.
std::string numbered_download_name(std::string_view safe_name, unsigned n,
                                   std::size_t reserved_bytes);

// Where the extension of a file name starts (the compound ".tar.gz", ".tar.bz2" and ".tar.xz"
// count as one), or the name's size when it has none.
std::size_t extension_start(std::string_view name);

}  // namespace vorna::shell::gtk
