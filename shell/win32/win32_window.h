// One top-level Win32 window with its web view, made from a window configuration entry.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/backend.h"
#include "shell/win32/webview_engine.h"
#include "shell/win32/webview_host.h"

namespace vorna::shell::win32 {

// The folder the web engine keeps its data in: the entry's own folder, else the local
// application-data folder joined with the identifier.
Result<std::wstring> web_data_folder(const WindowConfigEntry& config,
                                     const std::string& identifier);

class Win32Window final : public WindowBase {
 public:
  // Makes the engine first (a missing loader or runtime ends here, before any window shows),
  // creates the web data folder with its parents, then the window sized in logical pixels
  // through its monitor's DPI, then the web view; shows the window as configured.
  // post runs a window-making task on a later turn of the loop, one such task at a time.
  using Post = std::function<void(std::function<void()>)>;
  static Result<std::unique_ptr<Win32Window>> create(WebViewSpec view_spec,
                                                     const EngineFactory& engine_factory,
                                                     Post post);
  // A window a page opened: around `engine`, which supplies the runtime's new web view. Its
  // size and place come from the page's window features, else the standard size centred on
  // the opener's monitor; its title follows the page.
  static Result<std::unique_ptr<Win32Window>> create_popup(WebViewSpec view_spec,
                                                           std::unique_ptr<WebViewEngine> engine,
                                                           const WindowFeatures& features,
                                                           Post post, HWND opener);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND handle() const { return window_; }

  Result<void> begin(const std::string& start_url) override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> set_focus() override;
  // Windows has no start-up notification; a later copy allows the foreground switch instead.
  Result<void> present_for_launch(std::string_view) override { return set_focus(); }
  Result<void> set_fullscreen(bool on) override;
  Result<void> set_decorations(bool on) override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<void> close() override;

  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_fullscreen() const override;
  Result<double> scale_factor() const override;
  Result<std::string> title() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Result<WindowFrame> frame_at_scale(double scale_factor) const override;
  Result<std::string> url() const override;

 private:
  Win32Window(WebViewSpec view_spec, std::unique_ptr<WebViewEngine> engine, Post post);
  static Result<std::unique_ptr<Win32Window>> build(WebViewSpec view_spec,
                                                    std::unique_ptr<WebViewEngine> engine,
                                                    Post post, bool popup, HWND opener);
  bool open_popup(std::unique_ptr<WebViewEngine> engine, const WindowFeatures& features);

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  Result<void> alive() const;
  // Shows the window (or keeps it hidden) as its configuration says, full-screen if asked.
  Result<void> show_as_configured();
  DWORD frame_style() const;
  void min_max_info(MINMAXINFO* info) const;

  WebViewHost host_;
  std::unique_ptr<WebViewEngine> engine_;
  Post post_;
  bool popup_ = false;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  bool destroyed_ = false;
  bool tearing_down_ = false;
  bool asking_ = false;  // the question about running downloads is open
  bool ending_ = false;  // the program's own close came while it was open
  bool decorated_ = true;
  bool fullscreen_ = false;
  // Maximised while still hidden: the window is to come up maximised with its first show.
  bool show_maximized_ = false;
  // WM_MOVE also comes for a move to the same place (a restore from the taskbar); only a
  // change is a move.
  std::optional<PhysicalPosition> last_position_;
  LONG_PTR style_before_fullscreen_ = 0;
  WINDOWPLACEMENT placement_before_fullscreen_{};
};

}  // namespace vorna::shell::win32
