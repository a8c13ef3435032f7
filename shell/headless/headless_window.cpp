/*
 * Simulates a window and its web view in memory: geometry and state are plain fields, and page
 * loads are recorded as lists of addresses. Calls first check that the window is still alive, then
 * change the fields and emit an event where position or size really changed. Maximised and
 * fullscreen states share one saved restore geometry, which is why each checks the other's flag
 * before saving or applying it. Page requests go out through the callbacks in the view spec, and
 * the caller then pumps the backend's queue until the reply arrives.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "shell/headless/headless.h"

namespace vorna::shell::headless {
namespace {

// Rounds to the nearest pixel, halves away from zero, so 100.5 at scale 1.5 is 150.75 and gives
// 151. Negative input becomes 0 and the result is capped at the 32-bit maximum, because the cast
// needs a value in range.
std::uint32_t to_physical(double logical, double scale) {
  const double value = std::llround(std::max(0.0, logical) * scale);
  return static_cast<std::uint32_t>(
      std::min<double>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Unlike to_physical this keeps the sign, since a monitor may lie left of or above the origin:
// -10.5 at scale 1.0 becomes -11.
std::int32_t to_physical_coordinate(double logical, double scale) {
  const double value = std::llround(logical * scale);
  return static_cast<std::int32_t>(std::clamp<double>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The right and bottom edges are exclusive, so adjoining monitors do not both claim a point: a
// monitor 1920 wide at x 0 holds 1919 but not 1920. The sums are 64-bit so that position plus size
// cannot overflow.
bool contains(const Monitor& monitor, std::int64_t x, std::int64_t y) {
  return x >= monitor.position.x && y >= monitor.position.y &&
         x < std::int64_t{monitor.position.x} + monitor.size.width &&
         y < std::int64_t{monitor.position.y} + monitor.size.height;
}

}  // namespace

// The base class is initialised first, so the label is read from the spec before the spec is moved
// into the member.
HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, WebViewSpec view_spec)
    : WindowBase(view_spec.config.label), backend_(&backend), view_spec_(std::move(view_spec)) {
  const WindowConfigEntry& config = view_spec_.config;
  // The first monitor's scale converts all the configured logical measures; without monitors the
  // scale is 1.0.
  const Monitor* monitor = backend.monitors_.empty() ? nullptr : &backend.monitors_.front();
  const double scale = monitor ? monitor->scale_factor : 1.0;

  if (config.min_width || config.min_height) {
    min_size_ = PhysicalSize{to_physical(config.min_width.value_or(0), scale),
                             to_physical(config.min_height.value_or(0), scale)};
  }
  if (config.max_width || config.max_height) {
    // A missing maximum becomes the largest 32-bit value, so limiting one axis leaves the other
    // free. For minimums, 0 plays that part.
    constexpr auto unbounded = std::numeric_limits<std::uint32_t>::max();
    max_size_ =
        PhysicalSize{config.max_width ? to_physical(*config.max_width, scale) : unbounded,
                     config.max_height ? to_physical(*config.max_height, scale) : unbounded};
  }
  // clamp reads both limits, so they have to be set before this.
  size_ = clamp({to_physical(config.width, scale), to_physical(config.height, scale)});

  // Both coordinates are needed; a lone x or y is ignored and the window is centred or put at the
  // monitor's corner.
  if (config.x && config.y) {
    position_ = {to_physical_coordinate(*config.x, scale),
                 to_physical_coordinate(*config.y, scale)};
  } else if (monitor && config.center) {
    // An 800 by 600 window on a 1920 by 1080 monitor at the origin lands at 560, 240. The 64-bit
    // subtraction stays signed, so a window larger than the monitor gets a negative offset instead
    // of wrapping round.
    position_ = {
        static_cast<std::int32_t>(monitor->position.x +
                                  (std::int64_t{monitor->size.width} - size_.width) / 2),
        static_cast<std::int32_t>(monitor->position.y +
                                  (std::int64_t{monitor->size.height} - size_.height) / 2)};
  } else if (monitor) {
    position_ = monitor->position;
  }
  // Saved before the maximised or fullscreen geometry replaces it below, so that leaving that
  // state brings back the configured one.
  restore_position_ = position_;
  restore_size_ = size_;

  title_ = config.title;
  // A window that starts later stays hidden until then.
  visible_ = config.visible && !view_spec_.start_later;
  decorated_ = config.decorated;
  // Without a monitor there is no geometry to fill, and the configured maximised and fullscreen
  // flags are not taken up.
  if (monitor && (config.maximized || config.fullscreen)) {
    maximized_ = config.maximized;
    fullscreen_ = config.fullscreen;
    position_ = monitor->position;
    size_ = monitor->size;
  }
  if (config.focused && config.focusable && visible_) backend.focused_ = this;
}

HeadlessWindow::~HeadlessWindow() {
  // The backend's destructor clears this pointer when the backend goes first. After a close the
  // window is already off the list, and forgetting it again changes nothing.
  if (backend_) backend_->forget(this);
}

// Fails after a close and also once the backend is gone, so a caller that gets success may use
// backend_ without a check of its own.
Result<void> HeadlessWindow::alive() const {
  if (destroyed_ || !backend_) return make_error("the window has been destroyed");
  return success();
}

// The monitor under the window's centre wins, then the one under its top left corner, then the
// first. With a second monitor starting at x 1920, a window at x 1800 and 800 wide has its centre
// at 2200 and belongs to the second. The pointer leads into the backend's list, so do not keep it
// across set_monitors.
const Monitor* HeadlessWindow::current_monitor() const {
  if (!backend_ || backend_->monitors_.empty()) return nullptr;
  const auto& monitors = backend_->monitors_;
  const std::int64_t centre_x = std::int64_t{position_.x} + size_.width / 2;
  const std::int64_t centre_y = std::int64_t{position_.y} + size_.height / 2;
  for (const auto& monitor : monitors) {
    if (contains(monitor, centre_x, centre_y)) return &monitor;
  }
  for (const auto& monitor : monitors) {
    if (contains(monitor, position_.x, position_.y)) return &monitor;
  }
  return &monitors.front();
}

// The maximum is applied last and wins a conflict: a minimum width of 800 with a maximum of 600
// gives 600.
PhysicalSize HeadlessWindow::clamp(PhysicalSize size) const {
  if (min_size_) {
    size.width = std::max(size.width, min_size_->width);
    size.height = std::max(size.height, min_size_->height);
  }
  if (max_size_) {
    size.width = std::min(size.width, max_size_->width);
    size.height = std::min(size.height, max_size_->height);
  }
  return size;
}

// The field is stored before the event goes out, so a listener that asks for the position gets the
// new one. An unchanged position emits nothing.
void HeadlessWindow::move_to(PhysicalPosition position) {
  if (position == position_) return;
  position_ = position;
  emit(WindowEvent{WindowEventKind::Moved, position_, size_});
}

// No limits are applied here, because maximising and fullscreen take the monitor's size whatever
// the configured maximum; callers with a requested size clamp it first.
void HeadlessWindow::resize_to(PhysicalSize size) {
  if (size == size_) return;
  size_ = size;
  emit(WindowEvent{WindowEventKind::Resized, position_, size_});
}

Result<void> HeadlessWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  become_visible();
  return success();
}

Result<void> HeadlessWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  visible_ = false;
  // Focus is given up here, and a later show does not bring it back.
  if (backend_->focused_ == this) backend_->focused_ = nullptr;
  return success();
}

Result<void> HeadlessWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  minimized_ = false;
  return success();
}

Result<void> HeadlessWindow::minimize() {
  if (auto ok = alive(); !ok) return ok;
  minimized_ = true;
  if (backend_->focused_ == this) backend_->focused_ = nullptr;
  return success();
}

Result<void> HeadlessWindow::maximize() {
  if (auto ok = alive(); !ok) return ok;
  if (maximized_) return success();
  // In fullscreen the restore geometry was saved on the way in; saving again would overwrite it
  // with the monitor's.
  if (!fullscreen_) {
    restore_position_ = position_;
    restore_size_ = size_;
  }
  maximized_ = true;
  minimized_ = false;
  // Only the flag changes under fullscreen. It decides which geometry is applied when fullscreen
  // ends.
  if (fullscreen_) return success();
  if (const Monitor* monitor = current_monitor()) {
    move_to(monitor->position);
    resize_to(monitor->size);
  }
  return success();
}

Result<void> HeadlessWindow::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  if (!maximized_) return success();
  maximized_ = false;
  // Fullscreen keeps covering the monitor; the restore geometry is applied when it ends, as the
  // maximised flag is now off.
  if (fullscreen_) return success();
  move_to(restore_position_);
  resize_to(restore_size_);
  return success();
}

Result<void> HeadlessWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  // A window that cannot take focus reports success and stays as it is, hidden or minimised
  // included.
  if (!view_spec_.config.focusable) return success();
  // A real window manager shows and raises a window that is asked for focus.
  visible_ = true;
  minimized_ = false;
  backend_->focused_ = this;
  return success();
}

Result<void> HeadlessWindow::present_for_launch(std::string_view startup_id) {
  if (auto ok = alive(); !ok) return ok;
  // Recorded before the focus attempt, so the id is kept even for a window that cannot take focus.
  launch_ids_.emplace_back(startup_id);
  return set_focus();
}

Result<void> HeadlessWindow::set_fullscreen(bool on) {
  if (auto ok = alive(); !ok) return ok;
  if (on == fullscreen_) return success();
  const Monitor* monitor = current_monitor();
  if (on) {
    // A maximised window already has its restore geometry saved, and its present geometry is the
    // monitor's.
    if (!maximized_) {
      restore_position_ = position_;
      restore_size_ = size_;
    }
    fullscreen_ = true;
    if (monitor) {
      move_to(monitor->position);
      resize_to(monitor->size);
    }
    return success();
  }
  fullscreen_ = false;
  // Still maximised underneath, so the window goes on filling the monitor and the restore geometry
  // waits for unmaximize.
  if (maximized_) {
    if (monitor) {
      move_to(monitor->position);
      resize_to(monitor->size);
    }
  } else {
    move_to(restore_position_);
    resize_to(restore_size_);
  }
  return success();
}

Result<void> HeadlessWindow::set_decorations(bool on) {
  if (auto ok = alive(); !ok) return ok;
  decorated_ = on;
  return success();
}

Result<void> HeadlessWindow::set_inner_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  resize_to(clamp(size));
  return success();
}

Result<void> HeadlessWindow::set_outer_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  move_to(position);
  return success();
}

Result<void> HeadlessWindow::close() {
  if (auto ok = alive(); !ok) return ok;
  // The window is still fully alive while listeners handle this. One that calls close again runs
  // the whole teardown in the nested call, so the outer call must not emit Destroyed a second
  // time.
  emit(WindowEvent{WindowEventKind::CloseRequested, position_, size_});
  if (destroyed_) return success();  // a listener closed it meanwhile
  // Set before the last event, so a close called from a Destroyed listener fails in alive()
  // instead of repeating the teardown. The object itself stays with its owner.
  destroyed_ = true;
  if (backend_) backend_->forget(this);
  emit(WindowEvent{WindowEventKind::Destroyed, position_, size_});
  return success();
}

Result<PhysicalSize> HeadlessWindow::inner_size() const {
  if (auto ok = alive(); !ok) return ok.error();
  return size_;
}

Result<PhysicalPosition> HeadlessWindow::outer_position() const {
  if (auto ok = alive(); !ok) return ok.error();
  return position_;
}

Result<bool> HeadlessWindow::is_maximized() const {
  if (auto ok = alive(); !ok) return ok.error();
  return maximized_;
}

Result<bool> HeadlessWindow::is_minimized() const {
  if (auto ok = alive(); !ok) return ok.error();
  return minimized_;
}

Result<bool> HeadlessWindow::is_visible() const {
  if (auto ok = alive(); !ok) return ok.error();
  return visible_;
}

Result<bool> HeadlessWindow::is_decorated() const {
  if (auto ok = alive(); !ok) return ok.error();
  return decorated_;
}

Result<bool> HeadlessWindow::is_fullscreen() const {
  if (auto ok = alive(); !ok) return ok.error();
  return fullscreen_;
}

Result<double> HeadlessWindow::scale_factor() const {
  if (auto ok = alive(); !ok) return ok.error();
  const Monitor* monitor = current_monitor();
  return monitor ? monitor->scale_factor : 1.0;
}

Result<std::string> HeadlessWindow::title() const {
  if (auto ok = alive(); !ok) return ok.error();
  return title_;
}

Result<std::vector<Monitor>> HeadlessWindow::available_monitors() const {
  if (auto ok = alive(); !ok) return ok.error();
  return backend_->monitors_;
}

Result<WindowFrame> HeadlessWindow::frame_at_scale(double scale_factor) const {
  if (auto ok = alive(); !ok) return ok.error();
  const WindowConfigEntry& config = view_spec_.config;
  // The simulated frame adds nothing to the inner size; only the minimum follows the scale, so a
  // minimum width of 400 at 1.5 gives 600.
  return WindowFrame{{},
                     {to_physical(config.min_width.value_or(0), scale_factor),
                      to_physical(config.min_height.value_or(0), scale_factor)}};
}

Result<std::string> HeadlessWindow::url() const {
  if (auto ok = alive(); !ok) return ok.error();
  return current_url_;
}

void HeadlessWindow::become_visible() {
  if (visible_) return;
  visible_ = true;
  ++show_count_;
  // Taken once, at the first showing. The number of loads so far tells whether the window appeared
  // before or after its first page.
  if (!first_shown_) first_shown_ = Shown{position_, size_, maximized_, loaded_.size()};
}

bool HeadlessWindow::is_focused() const {
  return backend_ && !destroyed_ && backend_->focused_ == this;
}

void HeadlessWindow::load(const std::string& url) {
  current_url_ = url;
  loaded_.push_back(url);
}

Result<void> HeadlessWindow::begin(const std::string& start_url) {
  if (auto ok = alive(); !ok) return ok.error();
  view_spec_.start_url = start_url;
  if (view_spec_.config.visible) {
    // Shown before the navigation below, so a first showing here does not count the start page as
    // loaded.
    become_visible();
    if (view_spec_.config.focused && view_spec_.config.focusable) backend_->focused_ = this;
  }
  navigate(start_url);
  return success();
}

// A missing handler allows everything. A refused address is recorded, but the current one stays as
// it was.
NavigationDecision HeadlessWindow::navigate(const std::string& url) {
  if (!alive()) return NavigationDecision::Refuse;
  const NavigationDecision decision =
      view_spec_.navigation ? view_spec_.navigation(url) : NavigationDecision::Allow;
  if (decision == NavigationDecision::Allow) {
    load(url);
  } else {
    refused_.push_back(url);
  }
  return decision;
}

NewWindowResponse HeadlessWindow::request_new_window(const std::string& url,
                                                     WindowFeatures features) {
  if (!alive()) return NewWindowResponse::Deny;
  return view_spec_.new_window ? view_spec_.new_window(url, std::move(features))
                               : NewWindowResponse::Allow;
}

// The new-window handler must allow the request first; then the opener's callback receives a
// factory and supplies the spec for the pop-up. Null means it was denied or there is no such
// callback.
Window* HeadlessWindow::open_popup(const std::string& url, WindowFeatures features) {
  if (request_new_window(url, std::move(features)) != NewWindowResponse::Allow) return nullptr;
  if (!view_spec_.open_popup) return nullptr;
  // The factory captures this copy and the address by value, so it does not depend on the opening
  // window when it runs.
  HeadlessBackend* backend = backend_;
  return view_spec_.open_popup(
      [backend, url](WebViewSpec view_spec) -> Result<std::unique_ptr<WindowBase>> {
        if (backend->creation_error_) return make_error(*backend->creation_error_);
        auto window = std::make_unique<HeadlessWindow>(*backend, std::move(view_spec));
        backend->windows_.push_back(window.get());
        ++backend->created_;
        // Loads the address the page asked for, not the spec's start address, and the pop-up's own
        // navigation handler may refuse it.
        window->navigate(url);
        // The hook is cleared before it is called, so it fires for one pop-up only and may install
        // a successor for the next.
        if (auto hook = std::exchange(backend->popup_hook_, nullptr)) hook();
        return std::unique_ptr<WindowBase>(std::move(window));
      });
}

void HeadlessWindow::note_delivery_thread() {
  // Replies are expected on the main thread; one that comes elsewhere, or after the backend is
  // gone, is counted.
  if (!backend_ || !backend_->on_main_thread()) ++off_main_deliveries_;
}

Result<std::string> HeadlessWindow::invoke(const std::string& command,
                                           const std::string& args_json) {
  if (auto ok = alive(); !ok) return ok.error();
  if (!view_spec_.page_request) return make_error("the web view has no page request channel");
  std::optional<Result<std::string>> result;
  view_spec_.page_request(command, args_json, current_url_,
                          [this, &result](Result<std::string> reply) {
                            note_delivery_thread();
                            result.emplace(std::move(reply));
                          });
  // A reply given during the request call ends this at once; otherwise queued tasks run here until
  // it comes. The callback writes to a local variable, so returning before the reply would leave
  // it with a dangling reference.
  backend_->pump_until([&] { return result.has_value(); });
  return std::move(*result);
}

HttpResponse HeadlessWindow::fetch(const std::string& url, std::string method) {
  if (!alive() || !view_spec_.internal_request) {
    HttpResponse gone;
    // The default status is 200, so 0 has to be set to mark that no request was made.
    gone.status = 0;
    gone.reason = "no web view";
    return gone;
  }
  std::optional<HttpResponse> result;
  view_spec_.internal_request(HttpRequest{std::move(method), url, {}, {}},
                              [this, &result](HttpResponse response) {
                                note_delivery_thread();
                                result.emplace(std::move(response));
                              });
  backend_->pump_until([&] { return result.has_value(); });
  return std::move(*result);
}

void HeadlessWindow::user_move(PhysicalPosition position) {
  if (alive()) move_to(position);
}

void HeadlessWindow::user_resize(PhysicalSize size) {
  // A user's resize obeys the configured limits just as set_inner_size does, but on a closed
  // window it is silently ignored.
  if (alive()) resize_to(clamp(size));
}

}  // namespace vorna::shell::headless
