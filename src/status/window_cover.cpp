#include "status/window_cover.hpp"

#include <algorithm>

namespace nappity::status {

bool has_the_screen(const ActiveWindow& w, const std::vector<ScreenRect>& monitors) {
  if (w.ours) return false;
  if (w.fullscreen_state) return true;
  // A maximized window fills the monitor only because there is no panel; that is ordinary work.
  if (w.desktop_or_dock || w.maximized || !w.area) return false;
  return std::find(monitors.begin(), monitors.end(), *w.area) != monitors.end();
}

}  // namespace nappity::status
