/*
 * Wraps the Win32 calls behind the overlay window, the tray icon, the mouse hook and the loading
 * of WebView2's loader. The overlay keeps no copy of its click-through state and reads it from the
 * window, while the tray icon remembers its picture and tooltip so that it can be put back. The
 * hook's callback sits in one process-wide pointer, because the system calls a plain function, so
 * a second hook is refused until the first is destroyed. Failures come back as results with the
 * system's error text where there is one.
 */
#include "winshell/desktop.hpp"

#include <shellapi.h>

#include <algorithm>
#include <memory>

#include "common/win_text.hpp"

namespace nappity::winshell {

namespace {

constexpr wchar_t kOverlayClass[] = L"NappityOverlay";

LRESULT CALLBACK overlay_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // Never activated by a click: the user's own window keeps the keyboard.
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(hwnd, msg, w, l);
}

// Must directly follow the failing call, before anything else can change the thread's last error.
Status failed(const char* what) { return Status::fail(std::string(what) + ": " + win::error_text(GetLastError())); }

// One hook per process: the system calls a plain function.
std::function<void(POINT)>* g_moved = nullptr;

// For a low-level mouse hook `l` points to an `MSLLHOOKSTRUCT`, and its point is passed on by
// value. Every event goes on to the next hook, so the pointer is watched and never blocked.
LRESULT CALLBACK mouse_proc(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && w == WM_MOUSEMOVE && g_moved && *g_moved)
    (*g_moved)(reinterpret_cast<const MSLLHOOKSTRUCT*>(l)->pt);
  return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace

Result<std::unique_ptr<OverlayWindow>> OverlayWindow::create(std::wstring_view title, int width, int height) {
  using R = Result<std::unique_ptr<OverlayWindow>>;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = overlay_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kOverlayClass;
  // The class stays registered for the life of the process, so a second overlay finds it already
  // there, and that is not an error.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return R::fail("cannot register the overlay's window class: " + win::error_text(GetLastError()));
  // A string view need not end in a null character, which the window call requires, hence the
  // copy.
  const std::wstring text(title);
  // Without `WS_VISIBLE` the window starts hidden, and showing it is left to the caller.
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kOverlayClass,
                              text.c_str(), WS_POPUP, 0, 0, width, height, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return R::fail("cannot create the overlay window: " + win::error_text(GetLastError()));
  // Per-pixel alpha comes from the web view's composition; the window itself is fully opaque.
  SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
  return R::ok(std::unique_ptr<OverlayWindow>(new OverlayWindow(hwnd)));
}

// Windows lets only the thread that created a window destroy it, so the overlay must be released
// on that thread.
OverlayWindow::~OverlayWindow() { DestroyWindow(hwnd_); }

Status OverlayWindow::set_click_through(bool on) {
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
  const LONG_PTR want = on ? (style | WS_EX_TRANSPARENT) : (style & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
  // The call returns the previous style, and 0 can be a real one. Clearing the last error first
  // lets a genuine failure be told from that case.
  SetLastError(0);
  if (!SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, want) && GetLastError() != 0) return failed("cannot change click-through");
  // Style bits take effect once the frame is told they changed.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return Status::ok({});
}

bool OverlayWindow::click_through() const { return (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }

Result<HICON> icon_from_rgba(const std::vector<unsigned char>& rgba, int width, int height) {
  // A 64 by 64 icon needs exactly 64 * 64 * 4 = 16384 bytes; the same pixels given as 64 by 63 are
  // refused. The cast comes first so that the product is not worked out in `int`.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
    return Result<HICON>::fail("the icon's pixels do not match its size");
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = width;
  h.bV5Height = -height;  // top row first, as given
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  // The masks below tell Windows where each channel sits, alpha included; in memory the bytes run
  // blue, green, red, alpha.
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return Result<HICON>::fail("cannot make the icon's bitmap: " + win::error_text(GetLastError()));
  // The pixels belong to the bitmap and go away with it, so they must be filled in before it is
  // deleted.
  auto* out = static_cast<unsigned char*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {  // BGRA, alpha kept straight for icons
    // Red and blue change places: an opaque red pixel 255, 0, 0, 255 becomes 0, 0, 255, 255.
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  // An icon needs a mask bitmap even when its colour bitmap has alpha.
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  // Saved before the clean-up, which may change it. `CreateIconIndirect` copies both bitmaps, so
  // they are deleted whether or not it worked; the caller owns the icon.
  const DWORD err = GetLastError();
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  if (!icon) return Result<HICON>::fail("cannot make the icon: " + win::error_text(err));
  return Result<HICON>::ok(icon);
}

UINT TrayIcon::taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

// The tray takes over the icon even when adding it fails, and the destructor destroys it. Keeping
// icon and tooltip first is what lets a later `readd` succeed.
Status TrayIcon::add(HICON icon, std::wstring_view tooltip) {
  icon_ = icon;
  tooltip_ = std::wstring(tooltip);
  return readd();
}

Status TrayIcon::readd() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = message_;
  data.hIcon = icon_;
  // Longer tooltips are cut to leave room for the terminator, which the zeroed structure already
  // supplies.
  tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
  // Adding an id that is still present would fail, so the old entry goes first. After an Explorer
  // restart there is nothing to delete, and that result is ignored.
  if (shown_) Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (!shown_) return Status::fail("no notification area took the tray icon");
  // Version 4: clicks arrive with their point and the icon's own id.
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return Status::ok({});
}

Status TrayIcon::set_tooltip(std::wstring_view tooltip) {
  tooltip_ = std::wstring(tooltip);
  if (!shown_) return Status::ok({});  // kept for when a notification area takes the icon
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = 1;
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return Status::fail("cannot change the tray icon's tooltip");
  return Status::ok({});
}

TrayIcon::~TrayIcon() {
  if (shown_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  // Destroyed only after the notification area has let go of it.
  if (icon_) DestroyIcon(icon_);
}

Result<std::unique_ptr<MouseHook>> MouseHook::install(std::function<void(POINT)> moved) {
  using R = Result<std::unique_ptr<MouseHook>>;
  if (g_moved) return R::fail("a mouse hook is already installed");
  auto hook = std::unique_ptr<MouseHook>(new MouseHook());
  // Set before the hook is installed, so the first event already finds its callback.
  g_moved = new std::function<void(POINT)>(std::move(moved));
  hook->hook_ = SetWindowsHookExW(WH_MOUSE_LL, mouse_proc, GetModuleHandleW(nullptr), 0);
  if (!hook->hook_) {
    const DWORD err = GetLastError();
    // Resetting the pointer matters as well as deleting it: `hook` is destroyed on return, and its
    // destructor deletes `g_moved` again, which does nothing on null.
    delete g_moved;
    g_moved = nullptr;
    return R::fail("cannot install the mouse hook: " + win::error_text(err));
  }
  return R::ok(std::move(hook));
}

MouseHook::~MouseHook() {
  // The hook is removed before its callback is freed, so no event can reach a deleted function.
  // Clearing the pointer then allows a new install.
  if (hook_) UnhookWindowsHookEx(hook_);
  delete g_moved;
  g_moved = nullptr;
}

Result<WebViewLoader> load_webview_loader(const std::wstring& folder) {
  // The folder must be an absolute path, since searching the DLL's own directory requires one.
  const std::wstring path = folder + L"\\WebView2Loader.dll";
  // Only the program's own folder: never a DLL of that name found on the search path.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module)
    return Result<WebViewLoader>::fail("cannot load " + win::to_utf8(path) + ": " + win::error_text(GetLastError()));
  FARPROC create = GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions");
  if (!create) {
    FreeLibrary(module);
    return Result<WebViewLoader>::fail(win::to_utf8(path) + " has no CreateCoreWebView2EnvironmentWithOptions");
  }
  // The module stays loaded and its handle passes to the caller; the entry point is valid only as
  // long as it does.
  return Result<WebViewLoader>::ok(WebViewLoader{module, create});
}

}  // namespace nappity::winshell
