/*
 * Builds both paths from the text of the executable's path, without looking at the disk:
 * /usr/bin/vorna gives /usr/lib/vorna/vorna-shell-gtk.so, then /usr/bin/vorna-shell-gtk.so.
 */
#include "app/program/shell_module_path.h"

#include <filesystem>

namespace vorna::program {

std::vector<std::string> shell_module_candidates(std::string_view executable) {
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  return {
      (folder / INSTALLED_MODULE_FOLDER / SHELL_MODULE_FILE).lexically_normal().string(),
      (folder / SHELL_MODULE_FILE).lexically_normal().string(),
  };
}

}  // namespace vorna::program
