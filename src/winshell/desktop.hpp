#pragma once
// Windows: the shell's desktop parts that need no web view: the overlay's window, the tray
// icon, the low-level mouse hook, and the web view's loader found at run time.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace nappity::winshell {

// The overlay: a borderless, layered, topmost tool window that never takes the focus. Mouse
// input goes through it while click-through is on.
class OverlayWindow {
 public:
  static Result<std::unique_ptr<OverlayWindow>> create(std::wstring_view title, int width, int height);
  ~OverlayWindow();
  OverlayWindow(const OverlayWindow&) = delete;
  OverlayWindow& operator=(const OverlayWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  Status set_click_through(bool on);
  bool click_through() const;

 private:
  explicit OverlayWindow(HWND hwnd) : hwnd_(hwnd) {}
  HWND hwnd_;
};

// A 32-bit icon from straight RGBA, row by row (the tray model's picture).
Result<HICON> icon_from_rgba(const std::vector<unsigned char>& rgba, int width, int height);

// The notification-area icon. Its messages come to `owner` as `callback_message`; after
// Explorer restarts, `readd` on the "TaskbarCreated" message puts it back.
class TrayIcon {
 public:
  TrayIcon(HWND owner, UINT callback_message) : owner_(owner), message_(callback_message) {}
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Fails where no notification area takes it (no shell running).
  Status add(HICON icon, std::wstring_view tooltip);
  Status set_tooltip(std::wstring_view tooltip);
  Status readd();
  bool shown() const { return shown_; }
  static UINT taskbar_created_message();

 private:
  HWND owner_;
  UINT message_;
  HICON icon_ = nullptr;
  std::wstring tooltip_;
  bool shown_ = false;
};

// Every pointer move on the desktop, on the thread that installed the hook (it needs that
// thread's message loop). The callback must return at once: Windows drops slow hooks.
class MouseHook {
 public:
  static Result<std::unique_ptr<MouseHook>> install(std::function<void(POINT)> moved);
  ~MouseHook();
  MouseHook(const MouseHook&) = delete;
  MouseHook& operator=(const MouseHook&) = delete;

 private:
  MouseHook() = default;
  HHOOK hook_ = nullptr;
};

// WebView2's loader, from the program's own folder, so the program links without the SDK and
// says clearly when the runtime's loader is missing.
struct WebViewLoader {
  HMODULE module = nullptr;
  FARPROC create_environment = nullptr;  // CreateCoreWebView2EnvironmentWithOptions
};
Result<WebViewLoader> load_webview_loader(const std::wstring& folder);

}  // namespace nappity::winshell
