// What the window-state store is configured with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "base/result.h"

namespace vorna::integration {

// Which window properties are restored and recorded.
namespace state_flags {
inline constexpr std::uint32_t SIZE = 1;
inline constexpr std::uint32_t POSITION = 2;
inline constexpr std::uint32_t MAXIMIZED = 4;
inline constexpr std::uint32_t VISIBLE = 8;
inline constexpr std::uint32_t DECORATIONS = 16;
inline constexpr std::uint32_t FULLSCREEN = 32;
inline constexpr std::uint32_t ALL = 63;
}  // namespace state_flags

struct WindowStateSettings {
  std::string identifier;  // names the per-user folder that holds the file
  std::string filename = ".window-state.json";
  std::uint32_t flags = state_flags::ALL;
  std::set<std::string, std::less<>> denylist;            // labels that never take part
  std::set<std::string, std::less<>> skip_initial_state;  // labels not restored at creation
  std::function<bool(const std::string& label)> filter;   // when set, false excludes a label
  // Where the file lives; empty means the platform's per-user roaming configuration folder
  // joined with the identifier.
  std::function<Result<std::filesystem::path>()> folder;
  // Told why the file could not be written at the end of a run (the support log); may be empty.
  std::function<void(const std::string& line)> report_save_failure;
};

}  // namespace vorna::integration
