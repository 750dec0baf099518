#include <algorithm>
#include <cmath>

#include "app/app.hpp"

namespace nappity::app {

TrayModel tray_model() {
  TrayModel m;
  m.id = std::string(kTrayId);
  m.tooltip = "Nappity";
  m.icon_rgba = cat_face_rgba();
  m.icon_width = m.icon_height = kTrayIconSize;
  m.menu = {
      {"status", "距離下次休息：--:--", MenuItemKind::plain, false, false},
      {"", "", MenuItemKind::separator, true, false},
      {"remind-now", "立刻提醒一次", MenuItemKind::plain, true, false},
      {"pause", "暫停提醒（專注模式）", MenuItemKind::check, true, false},
      {"settings", "設定…", MenuItemKind::plain, true, false},
      {"", "", MenuItemKind::separator, true, false},
      {"quit", "結束Nappity", MenuItemKind::plain, true, false},
  };
  return m;
}

void handle_menu_choice(Shell& shell, std::string_view id) {
  if (id == "remind-now") {
    (void)shell.emit_all("tray-action", "\"remind-now\"");
  } else if (id == "pause") {
    // The overlay page owns the pause state and reports it back.
    (void)shell.emit_all("tray-action", "\"toggle-pause\"");
  } else if (id == "settings") {
    open_settings_window(shell);
  } else if (id == "quit") {
    shell.quit(0);
  }
}

void handle_tray_click(Shell& shell, const TrayClick& event) {
  if (event.kind == TrayEventKind::click && event.button == MouseButton::left && event.state == ButtonState::up)
    open_settings_window(shell);
}

void set_tray_status(Shell& shell, const AppState& state, std::string_view text, bool paused) {
  if (shell.has_tray(kTrayId)) (void)shell.set_tray_tooltip(kTrayId, "Nappity · " + std::string(text));
  if (state.tray_items) {
    (void)shell.set_menu_item_label(state.tray_items->status, "距離下次休息：" + std::string(text));
    (void)shell.set_menu_item_checked(state.tray_items->pause, paused);
  }
}

namespace {

struct Rgba {
  unsigned char r, g, b, a;
};

// Signed distance helpers on a 64 x 64 grid, sampled at pixel centres.
double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return std::sqrt(dx * dx + dy * dy) - 1.0;
}

bool in_triangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy) {
  auto side = [&](double x1, double y1, double x2, double y2) { return (px - x2) * (y1 - y2) - (x1 - x2) * (py - y2); };
  const double d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

}  // namespace

// A placeholder cat face until the drawn icon lands: orange head with pointed
// ears, dark brown outline, dark eyes, pink nose, cream muzzle.
std::vector<unsigned char> cat_face_rgba() {
  constexpr Rgba clear{0, 0, 0, 0}, outline{74, 44, 24, 255}, fur{240, 146, 52, 255}, inner_ear{247, 184, 160, 255},
      cream{255, 236, 204, 255}, eye{40, 26, 18, 255}, nose{240, 128, 150, 255};
  const int n = kTrayIconSize;
  std::vector<unsigned char> px(static_cast<std::size_t>(n * n * 4), 0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double x = i + 0.5, y = j + 0.5;
      Rgba c = clear;
      const bool left_ear_outer = in_triangle(x, y, 8, 4, 6, 34, 30, 18);
      const bool right_ear_outer = in_triangle(x, y, 56, 4, 58, 34, 34, 18);
      const double head = ellipse(x, y, 32, 38, 26, 22);
      if (left_ear_outer || right_ear_outer || head < 0.08) c = outline;
      if (in_triangle(x, y, 10.5, 9, 9, 31, 27, 19.5) || in_triangle(x, y, 53.5, 9, 55, 31, 37, 19.5) || head < 0)
        c = fur;
      if (in_triangle(x, y, 13, 14, 12, 27, 23, 20) || in_triangle(x, y, 51, 14, 52, 27, 41, 20)) c = inner_ear;
      if (head < 0) {
        if (ellipse(x, y, 32, 47, 12, 9) < 0) c = cream;
        if (ellipse(x, y, 21, 35, 3.5, 4.5) < 0 || ellipse(x, y, 43, 35, 3.5, 4.5) < 0) c = eye;
        if (in_triangle(x, y, 28.5, 41, 35.5, 41, 32, 45.5)) c = nose;
      }
      auto* p = &px[static_cast<std::size_t>((j * n + i) * 4)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  return px;
}

}  // namespace nappity::app
