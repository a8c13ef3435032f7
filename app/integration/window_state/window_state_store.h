// The store behind the "window-state" plug-in: the cache of records, restoring windows from
// it, recording their moves and resizes, and saving it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/integration/window_state/restore_lock.h"
#include "app/integration/window_state/window_state_record.h"
#include "app/integration/window_state/window_state_settings.h"
#include "base/result.h"
#include "shell/shell.h"

namespace vorna::integration {

class WindowStateStore {
 public:
  explicit WindowStateStore(WindowStateSettings settings);

  const WindowStateSettings& settings() const { return settings_; }

  // Loads the file into the cache; any failure leaves the cache empty, silently.
  void set_up();

  // A window was created: restore it (unless excluded) and start recording its events.
  // The caller keeps the store alive while the window lives (the recorder refers to it).
  void window_ready(shell::Window& window);

  Result<void> restore(shell::Window& window, std::uint32_t flags);
  Result<void> save(shell::App& app, std::uint32_t flags);

  // The recorder, for one event of a window that takes part.
  void record_event(shell::Window& window, const shell::WindowEvent& event);

  // Where the file is (or would be).
  Result<std::filesystem::path> file_path() const;

  std::optional<WindowStateRecord> record(std::string_view label) const;
  WindowStateCache snapshot() const;

 private:
  bool takes_part(const std::string& label) const;
  Result<std::filesystem::path> folder() const;

  WindowStateSettings settings_;
  // Lock order: restore_lock_ first, then cache_mutex_.
  RestoreLock restore_lock_;
  mutable std::mutex cache_mutex_;
  WindowStateCache cache_;
  // Labels whose recorded x, y is a maximised window's place (unknown: the record's maximized).
  std::map<std::string, bool, std::less<>> placed_maximized_;
};

// Refreshes a record from a live window with the given flags. A failing query ends it with
// that error; the fields already stored stay.
Result<void> update_record_from_window(const shell::Window& window, WindowStateRecord& record,
                                       std::uint32_t flags);

}  // namespace vorna::integration
