// The files of a download in the user's Downloads folder: a name reserved before the engine
// writes anything, the bytes in "<final name>.part", and the final name given only when the
// download is complete, never over an existing file.
#pragma once

#include <sys/types.h>

#include <functional>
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

// The system calls that finish a download's file, replaceable so that a test can make them fail
// as a shared FAT drive or a network file system does.
struct DownloadFileCalls {
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(const char* from, const char* to)> rename_no_replace;  // renameat2 NOREPLACE
  std::function<int(const char* from, const char* to)> link;
  std::function<int(const char* from, const char* to)> rename;
};
const DownloadFileCalls& system_download_file_calls();

struct CompletedDownload {
  std::string path;
  std::string name;    // the last part of path, as the line shows it
  bool named = false;  // false: the final name could not be given, the bytes stay in the ".part"
};

// Gives the complete ".part" its final name without replacing anything (the next number when
// the name was taken meanwhile) and the mode 0644 less the umask. A complete download is never
// lost: a refused mode change leaves the mode it got; where the file system cannot rename
// without replacing, a plain rename follows a check that the name is still free; where no name
// can be given, the file stays complete under the ".part" name. Fails only when the ".part"
// is gone.
Result<CompletedDownload> complete_download(
    ReservedDownload& download, const DownloadFileCalls& calls = system_download_file_calls());

// Removes what a failed or cancelled download left: its ".part" and the engine's own
// temporary beside it.
void discard_download(const ReservedDownload& download);

}  // namespace vorna::shell::gtk
