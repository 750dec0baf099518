// The shell's desktop parts under the real window manager calls (Wine's null display here).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "winshell/desktop.hpp"

namespace nappity::winshell {
namespace {

namespace fs = std::filesystem;

void pump_for(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

TEST(Desktop, TheOverlayIsALayeredTopmostToolWindowThatClicksGoThroughOnDemand) {
  auto overlay = OverlayWindow::create(L"Nappity", 320, 240);
  ASSERT_TRUE(overlay) << overlay.error();
  const LONG_PTR ex = GetWindowLongPtrW(overlay.value()->hwnd(), GWL_EXSTYLE);
  for (LONG_PTR bit : {LONG_PTR{WS_EX_LAYERED}, LONG_PTR{WS_EX_TOPMOST}, LONG_PTR{WS_EX_TOOLWINDOW}, LONG_PTR{WS_EX_NOACTIVATE}})
    EXPECT_TRUE(ex & bit) << bit;
  EXPECT_FALSE(GetWindowLongPtrW(overlay.value()->hwnd(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME));
  EXPECT_FALSE(overlay.value()->click_through());
  ASSERT_TRUE(overlay.value()->set_click_through(true));
  EXPECT_TRUE(overlay.value()->click_through());
  ASSERT_TRUE(overlay.value()->set_click_through(false));
  EXPECT_FALSE(overlay.value()->click_through());
  // A second overlay reuses the class.
  EXPECT_TRUE(OverlayWindow::create(L"Nappity", 10, 10));
}

TEST(Desktop, TrayIconFromTheModelsPixels) {
  std::vector<unsigned char> rgba(64 * 64 * 4, 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;
  auto icon = icon_from_rgba(rgba, 64, 64);
  ASSERT_TRUE(icon) << icon.error();
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon.value(), &info));
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 64);
  EXPECT_EQ(bm.bmHeight, 64);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_FALSE(icon_from_rgba(rgba, 64, 63));

  auto owner = OverlayWindow::create(L"tray owner", 1, 1);
  ASSERT_TRUE(owner);
  TrayIcon tray(owner.value()->hwnd(), WM_APP + 7);
  const auto added = tray.add(icon.value(), L"Nappity · 12:00");
  if (!added) {
    // Wine without a desktop has no notification area: the icon is refused in plain words and
    // the shell answers tray_visible() false, so the settings window offers the tray's entries.
    std::printf("note: no notification area on this system (%s); checking the fallback\n", added.error().c_str());
    EXPECT_FALSE(tray.shown());
    EXPECT_TRUE(tray.set_tooltip(L"Nappity · 11:59"));  // kept for a later readd
    EXPECT_NE(TrayIcon::taskbar_created_message(), 0u);
    return;
  }
  EXPECT_TRUE(tray.shown());
  EXPECT_TRUE(tray.set_tooltip(L"Nappity · 11:59"));
  EXPECT_TRUE(tray.readd());
}

TEST(Desktop, OneMouseHookSeesThePointerMove) {
  std::vector<POINT> seen;
  auto hook = MouseHook::install([&](POINT p) { seen.push_back(p); });
  ASSERT_TRUE(hook) << hook.error();
  EXPECT_FALSE(MouseHook::install([](POINT) {}));

  // Moved until the hook hears one: a desktop that has only just started may not route the first.
  for (int i = 0; i < 50 && seen.empty(); ++i) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = i % 2 ? -5 : 5;
    move.mi.dy = 3;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    ASSERT_EQ(SendInput(1, &move, sizeof move), 1u);
    pump_for(100);
  }
  ASSERT_FALSE(seen.empty()) << "the hook saw no move in 5 s";
  pump_for(100);
  POINT now{};
  GetCursorPos(&now);
  EXPECT_EQ(seen.back().x, now.x);
  EXPECT_EQ(seen.back().y, now.y);

  hook = Result<std::unique_ptr<MouseHook>>::fail("gone");
  EXPECT_TRUE(MouseHook::install([](POINT) {}));
}

TEST(Desktop, TheWebViewLoaderComesOnlyFromTheProgramsFolder) {
  const fs::path dir = fs::temp_directory_path() / (L"nappity-loader-" + std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto none = load_webview_loader(dir.wstring());
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("WebView2Loader.dll"), std::string::npos) << none.error();

  // A DLL of that name without the loader's entry point is refused too.
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  fs::copy_file(fs::path(system) / L"version.dll", dir / L"WebView2Loader.dll");
  auto wrong = load_webview_loader(dir.wstring());
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("has no CreateCoreWebView2EnvironmentWithOptions"), std::string::npos) << wrong.error();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace nappity::winshell
