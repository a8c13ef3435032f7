/*
 * Runs one native window around a web engine: builds it from its configuration, passes size,
 * visibility and focus on to the engine, and turns window messages into events. The object is made
 * first and handed to CreateWindowExW, so that window_procedure can tie the handle to it during
 * WM_NCCREATE. The object can outlive its native window, which is why operations such as show or
 * title begin with alive(). A close travels through WM_CLOSE, which emits CloseRequested, and then
 * WM_DESTROY, which emits Destroyed; the destructor sets tearing_down_ first and so emits neither.
 */
#include "shell/win32/win32_window.h"

#include <shlobj.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "shell/win32/dark_frame.h"
#include "shell/win32/download_question_dialog.h"
#include "shell/win32/download_watch.h"
#include "shell/win32/monitors.h"
#include "shell/win32/wide_text.h"
#include "shell/win32/window_icon.h"

namespace vorna::shell::win32 {
namespace {

constexpr const wchar_t* DEFAULT_CLASS_NAME = L"VORNA";
// The WM_CLOSE the program posts itself (close(): the installer's close comes this way), told
// apart from the system's (the user's close box, Alt+F4, a task manager), which carries 0.
constexpr WPARAM PROGRAM_CLOSE = 0x564F524E;

// Reads the thread's last error, so call it straight after the failed call, before another one
// replaces the code.
Error os_error(const char* what) {
  return make_error(std::string(what) + " failed (os error " + std::to_string(GetLastError()) +
                    ")");
}

// 96 DPI is a scale of 100%: 800 logical pixels at 144 DPI become 1200. Results are rounded to the
// nearest pixel, so 1 at 144 DPI (1.5) becomes 2.
LONG to_physical(double logical, UINT dpi) {
  return static_cast<LONG>(std::lround(logical * dpi / 96.0));
}

// Windows with the same class name share one registration, as registering a name twice fails. A
// failure here is not reported; it shows when CreateWindowExW cannot find the class.
void register_class(const std::wstring& name, WNDPROC procedure) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &existing)) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  RegisterClassExW(&window_class);
}

}  // namespace

// A configured directory is used as it stands, without the identifier; otherwise the folder is the
// identifier's own under the local application data.
Result<std::wstring> web_data_folder(const WindowConfigEntry& config,
                                     const std::string& identifier) {
  if (config.data_directory) return to_wide(*config.data_directory);
  wchar_t* local = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  std::wstring folder = SUCCEEDED(result) && local != nullptr ? local : L"";
  // Needed after a failed call too, and harmless on null. The path was copied into folder above.
  CoTaskMemFree(local);
  if (folder.empty()) {
    return make_error("the local application-data folder is unknown (HRESULT " +
                      std::to_string(static_cast<long>(result)) + ")");
  }
  return folder + L"\\" + to_wide(identifier);
}

// The base class is initialised first, so it reads the label before view_spec is moved into host_.
// The callbacks below hold this object's address and are kept in its own host_.
Win32Window::Win32Window(WebViewSpec view_spec, std::unique_ptr<WebViewEngine> engine, Post post)
    : WindowBase(view_spec.config.label),
      host_(std::move(view_spec)),
      engine_(std::move(engine)),
      post_(std::move(post)) {
  WindowRequests& requests = host_.window_requests();
  // Through the loop: the page's script is still running when it asks.
  requests.close = [this] {
    // Carries 0, not PROGRAM_CLOSE, so in a window that is not a pop-up this counts as a user's
    // close and may raise the download question.
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  };
  requests.title_changed = [this](const std::string& title) {
    // A main window keeps its configured title; a pop-up follows its page.
    if (popup_ && window_ != nullptr) SetWindowTextW(window_, to_wide(title).c_str());
  };
  requests.open_popup = [this](std::unique_ptr<WebViewEngine> popup_engine,
                               const WindowFeatures& features) {
    return open_popup(std::move(popup_engine), features);
  };
}

Result<std::unique_ptr<Win32Window>> Win32Window::create(WebViewSpec view_spec,
                                                         const EngineFactory& engine_factory,
                                                         Post post) {
  // An in-private web view needs the runtime's controller options, which this shell does not
  // use; refuse it rather than open a profile that keeps its data.
  if (view_spec.config.incognito) return make_error("in-private web views are not supported");
  auto engine = engine_factory();
  if (!engine) return engine.error();
  return build(std::move(view_spec), std::move(*engine), std::move(post), false, nullptr);
}

Result<std::unique_ptr<Win32Window>> Win32Window::create_popup(
    WebViewSpec view_spec, std::unique_ptr<WebViewEngine> engine, const WindowFeatures& features,
    Post post, HWND opener) {
  if (view_spec.config.incognito) return make_error("in-private web views are not supported");
  // A page's window features are in CSS pixels, the logical pixels of the configuration.
  WindowConfigEntry& config = view_spec.config;
  // Width and height count as a pair: 400 by 0 leaves both configured values in place.
  if (features.size && features.size->width > 0 && features.size->height > 0) {
    config.width = features.size->width;
    config.height = features.size->height;
  }
  if (features.position) {
    config.x = features.position->x;
    config.y = features.position->y;
  }
  return build(std::move(view_spec), std::move(engine), std::move(post), true, opener);
}

bool Win32Window::open_popup(std::unique_ptr<WebViewEngine> engine,
                             const WindowFeatures& features) {
  // Copies: this window may close while the pop-up is being made (its creation runs the loop).
  auto open = host_.view_spec().open_popup;
  if (!open) return false;
  Post post = post_;
  HWND opener = window_;
  // The lambda refers to locals of this call, so open has to run it before returning. The engine
  // is moved out on the first run, so it can serve for one pop-up.
  Window* made = open([&](WebViewSpec popup_spec) -> Result<std::unique_ptr<WindowBase>> {
    // The opener may be gone by now. With null, build starts from the primary monitor instead.
    auto popup = create_popup(std::move(popup_spec), std::move(engine), features, post,
                              IsWindow(opener) ? opener : nullptr);
    if (!popup) return popup.error();
    return std::unique_ptr<WindowBase>(std::move(*popup));
  });
  return made != nullptr;
}

// Any failure after self exists returns an error and destroys self, and its destructor takes down
// the native window and the engine without emitting events.
Result<std::unique_ptr<Win32Window>> Win32Window::build(WebViewSpec view_spec,
                                                        std::unique_ptr<WebViewEngine> engine,
                                                        Post post, bool popup, HWND opener) {
  auto folder = web_data_folder(view_spec.config, view_spec.identifier);
  if (!folder) return folder.error();
  std::error_code error;
  // A folder that already exists is not an error, and with the error_code argument a failure is
  // reported there instead of thrown.
  std::filesystem::create_directories(std::filesystem::path(*folder), error);
  if (error) {
    return make_error("cannot create the web data folder " + to_utf8(*folder) + ": " +
                      error.message());
  }

  const WindowConfigEntry config = view_spec.config;
  const std::string start_url = view_spec.start_url;
  const bool start_later = view_spec.start_later;
  const std::optional<Icon> icon = view_spec.icon;
  // The view description itself moves into the window below.
  const ReportLine report_line = view_spec.report_line;
  std::unique_ptr<Win32Window> self(
      new Win32Window(std::move(view_spec), std::move(engine), std::move(post)));
  // Set before the native window exists: frame_style() below reads decorated_, and the title
  // callback and WM_CLOSE read popup_.
  self->decorated_ = config.decorated;
  self->popup_ = popup;

  const std::wstring class_name =
      config.window_class_name ? to_wide(*config.window_class_name) : DEFAULT_CLASS_NAME;
  register_class(class_name, &Win32Window::window_procedure);

  DWORD ex_style = 0;
  if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
  // A tool window has no taskbar button.
  if (config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  const DWORD style = self->frame_style();

  // Logical sizes become physical through the DPI of the monitor the window opens on.
  HMONITOR monitor = opener != nullptr ? MonitorFromWindow(opener, MONITOR_DEFAULTTONEAREST)
                                       : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi = monitor_dpi(monitor);
  // Scaling the position needs a DPI, and the DPI depends on the position. The first DPI therefore
  // serves to find the monitor, and that monitor's DPI then scales size and position: x = 100 is
  // looked up at 100 with 96 DPI and becomes 150 if the monitor found has 144.
  if (config.x && config.y) {
    const POINT at{to_physical(*config.x, dpi), to_physical(*config.y, dpi)};
    monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
    dpi = monitor_dpi(monitor);
  }
  const SIZE outer = outer_size_for_client(to_physical(config.width, dpi),
                                           to_physical(config.height, dpi), style, ex_style, dpi);
  // Windows chooses the place when the configuration asks for neither a position nor centring, or
  // when the monitor cannot be read. One coordinate without the other counts as no position.
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (config.x && config.y) {
    x = to_physical(*config.x, dpi);
    y = to_physical(*config.y, dpi);
  } else if (config.center) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
      const RECT& work = info.rcWork;
      // Centred in the work area, which leaves out the taskbar. With a work area from 0 to 1920
      // and an outer width of 1200, x is 360; work.left matters on monitors that do not start at
      // 0.
      x = work.left + (work.right - work.left - outer.cx) / 2;
      y = work.top + (work.bottom - work.top - outer.cy) / 2;
    }
  }

  // Created hidden, as style lacks WS_VISIBLE. Messages arrive before this call returns, so
  // handle_message can reach the engine before its create has run. The parent is null for pop-ups
  // too: the opener helped to pick the monitor but does not own the window, so Windows does not
  // destroy the pop-up along with it.
  HWND window =
      CreateWindowExW(ex_style, class_name.c_str(), to_wide(config.title).c_str(), style, x, y,
                      outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), self.get());
  if (window == nullptr) return os_error("CreateWindowExW");

  if (icon) {
    // WM_SETICON does not take ownership. The handle stays in icon_ and is destroyed after the
    // window.
    self->icon_ = icon_from_rgba(*icon);
    if (self->icon_ != nullptr) {
      SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->icon_));
      SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->icon_));
    }
  }
  // Greying the system menu's entry also disables the close box. close() still works, since it
  // posts WM_CLOSE directly.
  if (!config.closable) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_GRAYED);
  // The content is shown on the monitor but left out of screen captures.
  if (config.content_protected) SetWindowDisplayAffinity(window, WDA_MONITOR);
  apply_frame_theme(window, config.theme);

  EngineSetup setup;
  setup.data_folder = *folder;
  setup.browser_arguments = browser_arguments(config);
  setup.settings = engine_settings(config);
  setup.post_window_task = self->post_;
  setup.report_line = report_line;
  // Messages are dispatched during this call, so handle_message runs while the engine is still
  // being made.
  if (auto created = self->engine_->create(window, setup, self->host_, start_url); !created) {
    return created.error();
  }

  // A window that starts later shows once it gets its start page (begin).
  if (start_later) return self;
  if (auto shown = self->show_as_configured(); !shown) return shown.error();
  return self;
}

// The second half of the start for a window that build returned unshown because of start_later.
Result<void> Win32Window::begin(const std::string& start_url) {
  if (auto ok = alive(); !ok) return ok;
  // Shown before the start page is asked for; a window the plug-ins already showed (restored
  // while hidden) is not shown again.
  if (!IsWindowVisible(window_)) {
    if (auto shown = show_as_configured(); !shown) return shown;
  }
  return engine_->navigate(start_url);
}

Result<void> Win32Window::show_as_configured() {
  const WindowConfigEntry& config = host_.view_spec().config;
  HWND window = window_;
  if (config.visible) {
    int show = config.focused ? SW_SHOW : SW_SHOWNOACTIVATE;
    // show_maximized_ records a maximize() that came while the window was hidden. It is used up by
    // this show.
    if (config.maximized || show_maximized_) show = SW_SHOWMAXIMIZED;
    show_maximized_ = false;
    ShowWindow(window, show);
    if (config.focused && config.focusable) SetForegroundWindow(window);
  } else if (config.maximized) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    // GetWindowPlacement gives a show state that SetWindowPlacement would apply, making the window
    // visible. SW_HIDE keeps it hidden.
    placement.showCmd = SW_HIDE;
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    SetWindowPlacement(window, &placement);
  }
  if (config.fullscreen) return set_fullscreen(true);
  return success();
}

// tearing_down_ comes first because DestroyWindow sends its messages before it returns, and they
// must not emit events from an object being destroyed. WM_DESTROY closes the engine and the line
// after closes it again, so an engine's close has to bear a second call. The icon goes last, once
// no window uses it.
Win32Window::~Win32Window() {
  tearing_down_ = true;
  if (window_ != nullptr) DestroyWindow(window_);
  if (engine_) engine_->close();
  if (icon_ != nullptr) DestroyIcon(icon_);
}

LRESULT CALLBACK Win32Window::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  // WM_GETMINMAXINFO comes before WM_NCCREATE and gets the system's defaults.
  if (message == WM_NCCREATE) {
    // The last argument of CreateWindowExW arrives here. window_ is set now and not from that
    // call's return value, because handlers need it for the messages sent in between.
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* owner = static_cast<Win32Window*>(created->lpCreateParams);
    owner->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Null before WM_NCCREATE and again once WM_NCDESTROY has cleared the pointer.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT Win32Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // A copy, since WM_NCDESTROY sets window_ to null and the default procedure at the end still
  // needs the handle. Cases that break go on to that procedure; cases that return are finished
  // here.
  HWND window = window_;
  switch (message) {
    case WM_GETMINMAXINFO:
      min_max_info(reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_SIZE: {
      // Minimised, the page is hidden from the runtime, which then throttles it, and keeps its
      // size; any other WM_SIZE shows it again (also after a minimise from maximised).
      if (wparam == SIZE_MINIMIZED) {
        if (engine_) engine_->set_visible(false);
        // No Resized event either, so listeners do not take the empty client area of a minimised
        // window for its size.
        return 0;
      }
      RECT client{};
      GetClientRect(window, &client);
      if (engine_) {
        engine_->set_bounds(client);
        engine_->set_visible(true);
      }
      if (!tearing_down_) {
        // A client rectangle starts at 0,0, so right and bottom are its width and height.
        emit({WindowEventKind::Resized,
              {},
              {static_cast<std::uint32_t>(client.right),
               static_cast<std::uint32_t>(client.bottom)}});
      }
      return 0;
    }
    case WM_MOVE: {
      if (engine_) engine_->parent_moved();
      RECT outer{};
      // Windows parks a minimised window far off the screen, and that place must not be reported
      // as its position. The outer rectangle is compared with the last one sent, so a repeated
      // WM_MOVE without a change emits nothing.
      if (!IsIconic(window) && GetWindowRect(window, &outer) && !tearing_down_) {
        const PhysicalPosition position{outer.left, outer.top};
        if (last_position_ != position) {
          last_position_ = position;
          emit({WindowEventKind::Moved, position, {}});
        }
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Takes the rectangle Windows suggests for the new DPI. The size and move messages this
      // causes bring the engine and the listeners up to date.
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (engine_) engine_->focus();
      return 0;
    case WM_SETTINGCHANGE:
      // lparam may be null; otherwise it names the setting that changed, and the frame is redone
      // just for the colour one.
      if (lparam != 0 &&
          lstrcmpW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
        apply_frame_theme(window, host_.view_spec().config.theme);
      }
      break;
    case WM_CLOSE:
      // A pop-up skips this whole block: closing it asks nothing and leaves downloads running.
      if (!popup_ && !tearing_down_) {
        // The program's end. A user's close asks first while the runtime's downloads run;
        // the program's own close (the installer's, among others) cannot ask and does not.
        if (asking_) {
          // Another close while the question is open: the program's own one ends it.
          if (wparam == PROGRAM_CLOSE) ending_ = true;
          // The window must not be destroyed here, as the question's own call is still on the
          // stack below. A user's repeated close is dropped.
          return 0;
        }
        if (wparam != PROGRAM_CLOSE && !ending_ && program_downloads().running()) {
          asking_ = true;
          // This window's messages are handled while the question is open, so ending_ and
          // destroyed_ may change before it returns. The callback reports either, and both are
          // looked at again afterwards.
          const bool close_now =
              ask_about_running_downloads(window, [this] { return ending_ || destroyed_; });
          asking_ = false;
          // The window went away during the question, and WM_DESTROY has already sent its event.
          if (destroyed_) return 0;
          // A program's close that came during the question overrules the answer to stay open.
          if (!close_now && !ending_) return 0;
        }
        program_downloads().cancel_all();
      }
      // A notice, not a question: the window is destroyed next whatever the listeners do.
      if (!tearing_down_) emit({WindowEventKind::CloseRequested, {}, {}});
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The engine is released while its parent window still exists. destroyed_ is set before the
      // event, so a listener that calls back into this object gets the error from alive().
      if (engine_) engine_->close();
      destroyed_ = true;
      if (!tearing_down_) emit({WindowEventKind::Destroyed, {}, {}});
      return 0;
    case WM_NCDESTROY:
      // The last message of a window. Unbinding sends anything later to the default procedure, and
      // a null window_ keeps the destructor from destroying the window twice.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Starts from the full frame and takes bits away. A window that cannot be resized also loses its
// maximise box, since maximising would change its size. WS_VISIBLE is not part of the result, so
// callers restyling a live window must keep that bit themselves.
DWORD Win32Window::frame_style() const {
  const WindowConfigEntry& config = host_.view_spec().config;
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!config.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!config.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  if (!decorated_) style &= ~static_cast<DWORD>(WS_CAPTION | WS_THICKFRAME);
  return style;
}

// The configured limits are logical client sizes, while Windows wants physical outer ones: a
// minimum width of 400 at 144 DPI is 600 plus the frame. Style and DPI are read from the window
// each time, so the limits follow a changed frame or monitor. A dimension without a limit goes in
// as 0 and its result is not used.
void Win32Window::min_max_info(MINMAXINFO* info) const {
  const WindowConfigEntry& config = host_.view_spec().config;
  const UINT dpi = window_dpi(window_);
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  if (config.min_width || config.min_height) {
    const SIZE min = outer_size_for_client(to_physical(config.min_width.value_or(0), dpi),
                                           to_physical(config.min_height.value_or(0), dpi), style,
                                           ex_style, dpi);
    if (config.min_width) info->ptMinTrackSize.x = min.cx;
    if (config.min_height) info->ptMinTrackSize.y = min.cy;
  }
  if (config.max_width || config.max_height) {
    const SIZE max = outer_size_for_client(to_physical(config.max_width.value_or(0), dpi),
                                           to_physical(config.max_height.value_or(0), dpi), style,
                                           ex_style, dpi);
    if (config.max_width) info->ptMaxTrackSize.x = max.cx;
    if (config.max_height) info->ptMaxTrackSize.y = max.cy;
  }
}

Result<void> Win32Window::alive() const {
  // Between WM_DESTROY and WM_NCDESTROY the handle is still set although the window is going,
  // hence both tests.
  if (destroyed_ || window_ == nullptr) return make_error("the window has been destroyed");
  return success();
}

Result<void> Win32Window::show() {
  if (auto ok = alive(); !ok) return ok;
  // One ShowWindow: a window maximised while hidden comes up maximised in its first frame.
  ShowWindow(window_, show_maximized_ && !IsWindowVisible(window_) ? SW_SHOWMAXIMIZED : SW_SHOW);
  show_maximized_ = false;
  return success();
}

Result<void> Win32Window::hide() {
  if (auto ok = alive(); !ok) return ok;
  ShowWindow(window_, SW_HIDE);
  return success();
}

Result<void> Win32Window::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  // SW_RESTORE on a window that is maximised and not minimised would end the maximised state, so
  // the check is needed.
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return success();
}

Result<void> Win32Window::minimize() {
  if (auto ok = alive(); !ok) return ok;
  ShowWindow(window_, SW_MINIMIZE);
  return success();
}

Result<void> Win32Window::maximize() {
  if (auto ok = alive(); !ok) return ok;
  // ShowWindow(SW_MAXIMIZE) would also show a hidden window; it is kept for the first show.
  if (!IsWindowVisible(window_)) {
    show_maximized_ = true;
    return success();
  }
  ShowWindow(window_, SW_MAXIMIZE);
  return success();
}

Result<void> Win32Window::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  // Also withdraws a maximize() still waiting for the first show.
  show_maximized_ = false;
  if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
  return success();
}

Result<void> Win32Window::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  SetForegroundWindow(window_);
  // When the window gains the keyboard focus, WM_SETFOCUS passes it on to the engine.
  SetFocus(window_);
  return success();
}

Result<void> Win32Window::set_fullscreen(bool on) {
  if (auto ok = alive(); !ok) return ok;
  if (on == fullscreen_) return success();
  if (on) {
    // Style and placement are saved before anything changes, for the way back. If the monitor
    // cannot be read, the function returns with fullscreen_ still false and the window as it was.
    style_before_fullscreen_ = GetWindowLongPtrW(window_, GWL_STYLE);
    placement_before_fullscreen_ = WINDOWPLACEMENT{};
    placement_before_fullscreen_.length = sizeof(WINDOWPLACEMENT);
    GetWindowPlacement(window_, &placement_before_fullscreen_);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) {
      return os_error("GetMonitorInfoW");
    }
    fullscreen_ = true;
    SetWindowLongPtrW(
        window_, GWL_STYLE,
        style_before_fullscreen_ & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME));
    // The whole monitor, taskbar included, unlike the work area used for centring.
    const RECT& whole = info.rcMonitor;
    SetWindowPos(window_, HWND_TOP, whole.left, whole.top, whole.right - whole.left,
                 whole.bottom - whole.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    fullscreen_ = false;
    SetWindowLongPtrW(window_, GWL_STYLE, style_before_fullscreen_);
    // Brings back the normal rectangle as well as a maximised state.
    SetWindowPlacement(window_, &placement_before_fullscreen_);
    // Moves and sizes nothing: SWP_FRAMECHANGED makes Windows recompute the frame after the style
    // change.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  return success();
}

Result<void> Win32Window::set_decorations(bool on) {
  if (auto ok = alive(); !ok) return ok;
  decorated_ = on;
  if (fullscreen_) return success();
  // Replaces the frame bits alone. Others, such as WS_VISIBLE, stay as they are in the live
  // window.
  const LONG_PTR keep =
      GetWindowLongPtrW(window_, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW);
  SetWindowLongPtrW(window_, GWL_STYLE,
                    keep | static_cast<LONG_PTR>(frame_style() & WS_OVERLAPPEDWINDOW));
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return success();
}

Result<void> Win32Window::set_inner_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  // A hidden window takes its frame from the monitor it now lies on: it may have been moved
  // there while hidden, for its first show.
  const UINT dpi = IsWindowVisible(window_)
                       ? window_dpi(window_)
                       : monitor_dpi(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
  // The caller gives the client size in physical pixels, so no scaling takes place; the DPI just
  // determines the thickness of the frame.
  const SIZE outer = outer_size_for_client(static_cast<LONG>(size.width),
                                           static_cast<LONG>(size.height), style, ex_style, dpi);
  if (!SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return os_error("SetWindowPos");
  }
  return success();
}

Result<void> Win32Window::set_outer_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  // Sets the corner of the outer rectangle, the same point outer_position returns, so a saved
  // position can be given back unchanged.
  if (!SetWindowPos(window_, nullptr, position.x, position.y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return os_error("SetWindowPos");
  }
  return success();
}

Result<void> Win32Window::close() {
  if (auto ok = alive(); !ok) return ok;
  // Posted, so the window still exists when this returns; success means the close was requested.
  // PROGRAM_CLOSE makes it skip the download question.
  PostMessageW(window_, WM_CLOSE, PROGRAM_CLOSE, 0);
  return success();
}

Result<PhysicalSize> Win32Window::inner_size() const {
  if (auto ok = alive(); !ok) return ok.error();
  RECT client{};
  if (!GetClientRect(window_, &client)) return os_error("GetClientRect");
  return PhysicalSize{static_cast<std::uint32_t>(client.right),
                      static_cast<std::uint32_t>(client.bottom)};
}

Result<PhysicalPosition> Win32Window::outer_position() const {
  if (auto ok = alive(); !ok) return ok.error();
  RECT outer{};
  if (!GetWindowRect(window_, &outer)) return os_error("GetWindowRect");
  return PhysicalPosition{outer.left, outer.top};
}

Result<bool> Win32Window::is_maximized() const {
  if (auto ok = alive(); !ok) return ok.error();
  // A maximise waiting for the first show counts already, so a hidden window reports what
  // maximize() asked for.
  return show_maximized_ || IsZoomed(window_) != FALSE;
}

Result<bool> Win32Window::is_minimized() const {
  if (auto ok = alive(); !ok) return ok.error();
  return IsIconic(window_) != FALSE;
}

Result<bool> Win32Window::is_visible() const {
  if (auto ok = alive(); !ok) return ok.error();
  return IsWindowVisible(window_) != FALSE;
}

Result<bool> Win32Window::is_decorated() const {
  if (auto ok = alive(); !ok) return ok.error();
  return decorated_;
}

Result<bool> Win32Window::is_fullscreen() const {
  if (auto ok = alive(); !ok) return ok.error();
  return fullscreen_;
}

Result<double> Win32Window::scale_factor() const {
  if (auto ok = alive(); !ok) return ok.error();
  // 144 DPI gives 1.5.
  return window_dpi(window_) / 96.0;
}

Result<std::string> Win32Window::title() const {
  if (auto ok = alive(); !ok) return ok.error();
  const int length = GetWindowTextLengthW(window_);
  // One character more than the length, for the null that GetWindowTextW writes; the text is then
  // cut to the count really copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return to_utf8(text);
}

Result<std::vector<Monitor>> Win32Window::available_monitors() const {
  if (auto ok = alive(); !ok) return ok.error();
  return list_monitors();
}

Result<WindowFrame> Win32Window::frame_at_scale(double scale_factor) const {
  if (auto ok = alive(); !ok) return ok.error();
  // Turns the scale back into a DPI: 1.5 gives 144.
  const UINT dpi = static_cast<UINT>(std::lround(96.0 * scale_factor));
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  // The outer size around an empty client area is the frame itself. The window's present style is
  // used, but the DPI comes from the argument, so the answer can be for a monitor the window is
  // not on. The second pair is the smallest client size at that scale, with 0 where no minimum is
  // configured.
  const SIZE frame = outer_size_for_client(0, 0, style, ex_style, dpi);
  const WindowConfigEntry& config = host_.view_spec().config;
  return WindowFrame{{static_cast<std::uint32_t>(frame.cx), static_cast<std::uint32_t>(frame.cy)},
                     {static_cast<std::uint32_t>(to_physical(config.min_width.value_or(0), dpi)),
                      static_cast<std::uint32_t>(to_physical(config.min_height.value_or(0), dpi))}};
}

Result<std::string> Win32Window::url() const {
  if (auto ok = alive(); !ok) return ok.error();
  return engine_->url();
}

}  // namespace vorna::shell::win32
