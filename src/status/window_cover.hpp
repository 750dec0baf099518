#pragma once
// Whether the active window of an X11 desktop has the screen, from facts
// the backend reads off the window manager's properties.

#include <optional>
#include <vector>

namespace nappity::status {

struct ScreenRect {
  long x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct ActiveWindow {
  bool fullscreen_state = false;  // _NET_WM_STATE_FULLSCREEN
  bool maximized = false;         // either maximized state
  bool ours = false;              // a window of this process
  bool desktop_or_dock = false;   // the desktop background or a panel
  std::optional<ScreenRect> area; // client area in root coordinates
};

// A full-screen window, or one that covers a whole monitor with no frame
// (borderless games and players that never set the full-screen state).
bool has_the_screen(const ActiveWindow& w, const std::vector<ScreenRect>& monitors);

}  // namespace nappity::status
