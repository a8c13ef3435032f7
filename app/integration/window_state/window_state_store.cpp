/*
 * Keeps a cache of records between the state file and the live windows. set_up fills it from the
 * file, window_ready applies a record to a new window and subscribes to its events, record_event
 * follows moves and resizes, and save refreshes the records of open windows and writes the file.
 * cache_mutex_ guards the cache, while restore_lock_ marks a restore in progress so that the moves
 * and resizes it causes are not recorded. set_up has to run before the first window_ready, or that
 * window finds no saved record.
 */
#include "app/integration/window_state/window_state_store.h"

#include <array>
#include <system_error>
#include <vector>

#include "app/integration/window_state/replace_file.h"
#include "app/integration/window_state/restored_geometry.h"
#include "app/integration/window_state/state_file.h"
#include "app/integration/window_state/state_folder.h"

namespace vorna::integration {
namespace {

using namespace state_flags;

// Leaves the enclosing function with the error of a failed call. The do/while makes it one
// statement, so it can follow an unbraced if.
#define VORNA_TRY(expression)                                    \
  do {                                                           \
    auto vorna_try_result = (expression);                        \
    if (!vorna_try_result.ok()) return vorna_try_result.error(); \
  } while (false)

// Does any corner of the saved rectangle lie on the monitor? The sums are taken in 64 bits: a
// record near the edge of the 32-bit range must not wrap onto a monitor.
bool on_monitor(const WindowStateRecord& r, const shell::Monitor& m) {
  const std::int64_t left = r.x, top = r.y;
  const std::int64_t right = left + r.width, bottom = top + r.height;
  const std::int64_t mx = m.position.x, my = m.position.y;
  const std::int64_t mr = mx + m.size.width, mb = my + m.size.height;
  const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners{
      {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  for (const auto& [cx, cy] : corners) {
    // The right and bottom edges are exclusive: a monitor at 0 that is 1920 wide holds x from 0 to
    // 1919, and 1920 belongs to its neighbour.
    if (mx <= cx && cx < mr && my <= cy && cy < mb) return true;
  }
  return false;
}

// The size in the scale of the monitor the window lands on (the monitor of the restored
// rectangle, not the one the hidden window was made on), within that monitor's work area.
Result<void> restore_size(shell::Window& window, const WindowStateRecord& r,
                          const std::vector<shell::Monitor>& monitors, bool placed,
                          shell::PhysicalPosition target, std::uint32_t flags) {
  shell::PhysicalPosition origin = target;
  // Without a restored position the window stays where it is, so its actual place decides which
  // monitor's scale applies.
  if (!placed) {
    auto where = window.outer_position();
    if (!where.ok()) return where.error();
    origin = *where;
  }
  const shell::PhysicalSize saved{r.width, r.height};
  const shell::Monitor* monitor = monitor_for_rect(monitors, origin, saved);
  // With no monitor to scale for, the saved pixels are applied unchanged.
  if (monitor == nullptr) return window.set_inner_size(saved);
  auto frame = window.frame_at_scale(monitor->scale_factor);
  if (!frame.ok()) return frame.error();
  const RestoredGeometry fitted = fit_restored_window(origin, saved, r.dpi, *monitor, *frame);
  // Fitting may shift the origin, but the window is moved only if the caller asked for the
  // position too; with SIZE alone only the fitted size is used.
  if ((flags & POSITION) && !(fitted.origin == origin)) {
    VORNA_TRY(window.set_outer_position(fitted.origin));
  }
  return window.set_inner_size(fitted.inner);
}

// The DPI a size taken from the window now belongs to (0: unknown).
std::uint32_t window_dpi(const shell::Window& window) {
  auto scale = window.scale_factor();
  return scale.ok() ? dpi_for_scale(*scale) : 0;
}

}  // namespace

Result<void> update_record_from_window(const shell::Window& window, WindowStateRecord& record,
                                       std::uint32_t flags) {
  bool maximized = false, minimized = false;
  // SIZE and POSITION need this answer as well, because it decides below whether the geometry may
  // be stored.
  if (flags & (SIZE | POSITION | MAXIMIZED)) {
    auto value = window.is_maximized();
    if (!value.ok()) return value.error();
    maximized = *value;
  }
  if (flags & (SIZE | POSITION)) {
    auto value = window.is_minimized();
    if (!value.ok()) return value.error();
    minimized = *value;
  }
  if (flags & MAXIMIZED) record.maximized = maximized;
  if (flags & FULLSCREEN) {
    auto value = window.is_fullscreen();
    if (!value.ok()) return value.error();
    record.fullscreen = *value;
  }
  if (flags & DECORATIONS) {
    auto value = window.is_decorated();
    if (!value.ok()) return value.error();
    record.decorated = *value;
  }
  if (flags & VISIBLE) {
    auto value = window.is_visible();
    if (!value.ok()) return value.error();
    record.visible = *value;
  }
  // A maximised or minimised window's geometry is not the one to come back to.
  if ((flags & SIZE) && !maximized && !minimized) {
    auto size = window.inner_size();
    if (!size.ok()) return size.error();
    // A zero size is not stored, so the last usable size stays together with the DPI it was taken
    // at.
    if (size->width > 0 && size->height > 0) {
      record.width = size->width;
      record.height = size->height;
      record.dpi = window_dpi(window);
    }
  }
  if ((flags & POSITION) && !maximized && !minimized) {
    auto position = window.outer_position();
    if (!position.ok()) return position.error();
    record.x = position->x;
    record.y = position->y;
  }
  return success();
}

WindowStateStore::WindowStateStore(WindowStateSettings settings) : settings_(std::move(settings)) {}

Result<std::filesystem::path> WindowStateStore::folder() const {
  if (settings_.folder) return settings_.folder();
  return state_folder(settings_.identifier);
}

Result<std::filesystem::path> WindowStateStore::file_path() const {
  auto dir = folder();
  if (!dir.ok()) return dir.error();
  return *dir / settings_.filename;
}

void WindowStateStore::set_up() {
  auto path = file_path();
  if (!path.ok()) return;
  // The file is read before the mutex is taken, so the lock covers only the replacement of the
  // cache.
  auto cache = read_state_file(*path);
  std::lock_guard lock(cache_mutex_);
  cache_ = cache.ok() ? std::move(cache.value()) : WindowStateCache{};
}

bool WindowStateStore::takes_part(const std::string& label) const {
  if (settings_.denylist.contains(label)) return false;
  return !settings_.filter || settings_.filter(label);
}

void WindowStateStore::window_ready(shell::Window& window) {
  const std::string& label = window.label();
  if (!takes_part(label)) return;
  // A failed restore is ignored on purpose: the window still gets a record and a recorder below.
  if (!settings_.skip_initial_state.contains(label)) (void)restore(window, settings_.flags);
  {
    // Locked only now because restore takes this non-recursive mutex itself. The Resized and Moved
    // handlers update existing records only, so a window whose restore was skipped or failed needs
    // an entry; one already there is left as it is.
    std::lock_guard lock(cache_mutex_);
    cache_.try_emplace(label);
  }
  window.listen([this](shell::Window& w, const shell::WindowEvent& e) { record_event(w, e); });
}

Result<void> WindowStateStore::restore(shell::Window& window, std::uint32_t flags) {
  // Held to the end, so that Resized and Moved events caused by the calls below fail the probe in
  // record_event. They return there before reaching cache_mutex_, which a handler running on this
  // thread would otherwise lock twice.
  std::lock_guard restoring(restore_lock_);
  std::lock_guard lock(cache_mutex_);

  bool show = true;
  const auto it = cache_.find(window.label());
  const bool fresh = it == cache_.end() || it->second.is_default();
  if (!fresh) {
    const WindowStateRecord& r = it->second;
    if (flags & DECORATIONS) VORNA_TRY(window.set_decorations(r.decorated));
    std::vector<shell::Monitor> monitors;
    if (flags & (POSITION | SIZE)) {
      auto listed = window.available_monitors();
      if (!listed.ok()) return listed.error();
      monitors = std::move(listed.value());
    }
    // A maximised record's x, y is its maximised place, so the last normal place is used instead.
    // With x, y at (0, 0) and prev_x, prev_y at (200, 150), the window goes to (200, 150) before
    // it is maximised.
    const shell::PhysicalPosition target = r.maximized ? shell::PhysicalPosition{r.prev_x, r.prev_y}
                                                       : shell::PhysicalPosition{r.x, r.y};
    bool placed = false;
    if (flags & POSITION) {
      for (const shell::Monitor& monitor : monitors) {
        // The test uses the recorded x, y even when the target is prev_x, prev_y. If no corner
        // lies on a present monitor, as after a display is unplugged, `placed` stays false and the
        // target is not applied.
        if (!on_monitor(r, monitor)) continue;
        VORNA_TRY(window.set_outer_position(target));
        placed = true;
      }
    }
    // Runs after the move, since the place selects the monitor, and before maximize, so that this
    // is the normal size the window has beneath its maximised state.
    if (flags & SIZE) VORNA_TRY(restore_size(window, r, monitors, placed, target, flags));
    if ((flags & MAXIMIZED) && r.maximized) VORNA_TRY(window.maximize());
    if (flags & FULLSCREEN) VORNA_TRY(window.set_fullscreen(r.fullscreen));
    show = r.visible;
  } else {
    // With nothing saved, the window's present state becomes the record. It is gathered in a local
    // and stored only once the queries have succeeded; properties without a flag keep their
    // defaults.
    WindowStateRecord r;
    if (flags & SIZE) {
      auto size = window.inner_size();
      if (!size.ok()) return size.error();
      r.width = size->width;
      r.height = size->height;
      r.dpi = window_dpi(window);
    }
    if (flags & POSITION) {
      auto position = window.outer_position();
      if (!position.ok()) return position.error();
      r.x = position->x;
      r.y = position->y;
    }
    if (flags & MAXIMIZED) {
      auto value = window.is_maximized();
      if (!value.ok()) return value.error();
      r.maximized = *value;
    }
    if (flags & VISIBLE) {
      auto value = window.is_visible();
      if (!value.ok()) return value.error();
      r.visible = *value;
    }
    if (flags & DECORATIONS) {
      auto value = window.is_decorated();
      if (!value.ok()) return value.error();
      r.decorated = *value;
    }
    if (flags & FULLSCREEN) {
      auto value = window.is_fullscreen();
      if (!value.ok()) return value.error();
      r.fullscreen = *value;
    }
    cache_[window.label()] = r;
  }
  // A window remembered as hidden is merely not shown here; one that is already visible is not
  // hidden.
  if ((flags & VISIBLE) && show) {
    VORNA_TRY(window.show());
    VORNA_TRY(window.set_focus());
    // A window restored before its first show was read while still hidden.
    if (fresh) cache_[window.label()].visible = true;
  }
  return success();
}

void WindowStateStore::record_event(shell::Window& window, const shell::WindowEvent& event) {
  const std::uint32_t flags = settings_.flags;
  // A failed query counts as "no", so the event is still recorded.
  const auto yes = [](const Result<bool>& answer) { return answer.ok() && answer.value(); };
  switch (event.kind) {
    case shell::WindowEventKind::Resized: {
      // Events caused by a restore in progress describe the restore, not the user.
      if (!(flags & SIZE) || !restore_lock_.probe()) return;
      if (yes(window.is_maximized()) || yes(window.is_minimized())) return;
      std::lock_guard lock(cache_mutex_);
      if (auto it = cache_.find(window.label()); it != cache_.end()) {
        it->second.width = event.size.width;
        it->second.height = event.size.height;
        it->second.dpi = window_dpi(window);
      }
      return;
    }
    case shell::WindowEventKind::Moved: {
      if (!(flags & POSITION) || !restore_lock_.probe()) return;
      if (yes(window.is_minimized())) return;
      // Unlike a resize, a maximised window's move is recorded, because restore checks x, y
      // against the monitors.
      const bool maximized = yes(window.is_maximized());
      std::lock_guard lock(cache_mutex_);
      if (auto it = cache_.find(window.label()); it != cache_.end()) {
        WindowStateRecord& r = it->second;
        // A window manager may take a maximised window through several places, or report
        // the same one again; prev_x, prev_y keep the last normal place all the same.
        const auto known = placed_maximized_.find(window.label());
        // After a load the map has no entry for the label, so the flag read from the file tells
        // what x, y stands for.
        const bool at_maximized_place =
            known != placed_maximized_.end() ? known->second : r.maximized;
        // From a normal (200, 150), a maximised move to (0, 0) saves (200, 150) as the previous
        // place. A second maximised move to (5, 5) finds both conditions true and changes only x,
        // y, so (200, 150) survives.
        if (!(maximized && at_maximized_place)) {
          r.prev_x = r.x;
          r.prev_y = r.y;
        }
        r.x = event.position.x;
        r.y = event.position.y;
        placed_maximized_[window.label()] = maximized;
      }
      return;
    }
    case shell::WindowEventKind::CloseRequested: {
      std::lock_guard lock(cache_mutex_);
      // Creates the record if the label has none. A failing query is ignored, and what was read
      // before it is kept.
      WindowStateRecord& r = cache_[window.label()];
      (void)update_record_from_window(window, r, flags);
      // Clears the mark so that the next maximised move under this label copies x, y to prev_x,
      // prev_y again.
      if (!r.maximized) placed_maximized_[window.label()] = false;
      return;
    }
    default:
      return;
  }
}

Result<void> WindowStateStore::save(shell::App& app, std::uint32_t flags) {
  auto path = file_path();
  if (!path.ok()) return path.error();
  std::string text;
  {
    std::lock_guard lock(cache_mutex_);
    for (auto& [label, record] : cache_) {
      // Records without an open window are written as they stand, so windows closed earlier or not
      // opened in this run keep their state.
      if (shell::Window* window = app.get_window(label)) {
        // A failing query ends the save before the file is touched; records already refreshed stay
        // so in the cache.
        VORNA_TRY(update_record_from_window(*window, record, flags));
      }
    }
    // The text is built under the lock and written after it is released, so a slow disk does not
    // hold up event recording.
    text = serialize_state_file(cache_);
  }
  std::error_code ec;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return make_error("cannot create " + path->parent_path().string() + ": " + ec.message());
  return replace_file(*path, text);
}

std::optional<WindowStateRecord> WindowStateStore::record(std::string_view label) const {
  std::lock_guard lock(cache_mutex_);
  const auto it = cache_.find(label);
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

// Returns a copy, so the caller can read it without the mutex while events go on changing the
// cache.
WindowStateCache WindowStateStore::snapshot() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

}  // namespace vorna::integration
