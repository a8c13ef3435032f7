// The files of a download in the user's Downloads folder: a name reserved before the engine
// writes anything, the bytes in "<final name>.part", and the final name given only when the
// download is complete, never over an existing file.
#pragma once

#include <string>

#include "base/result.h"

namespace vorna::shell::gtk {

// The temporary the engine writes the bytes into, beside the final name.
constexpr const char* PART_SUFFIX = ".part";

struct ReservedDownload {
  std::string folder;
  std::string safe_name;   // the name the numbers are put into
  unsigned number = 0;     // the " (n)" of final_name, 0 for none
  std::string final_name;  // the name the complete file gets, as things stand now
  std::string part_path;   // created empty by the reservation, owned by this download
};

// The XDG user directory DOWNLOAD, else ~/Downloads, created if missing.
Result<std::string> downloads_folder();

// Picks the first free name for `suggested` in `folder` ("a.pdf", "a (1).pdf", ...) and
// creates its ".part" with O_EXCL, so no two downloads, of this program or another, get it.
Result<ReservedDownload> reserve_download(const std::string& folder, const std::string& suggested);

// Gives the complete ".part" its final name without replacing anything (the next number when
// the name was taken meanwhile) and the mode 0644 less the umask; returns the final path.
Result<std::string> complete_download(ReservedDownload& download);

// Removes what a failed or cancelled download left: its ".part" and the engine's own
// temporary beside it.
void discard_download(const ReservedDownload& download);

}  // namespace vorna::shell::gtk
