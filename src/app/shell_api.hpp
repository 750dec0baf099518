#pragma once
// What the program needs of a desktop shell. The GTK shell implements it; a
// Win32 + WebView2 shell can implement it again without touching app/.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "petdraw/display_list.hpp"
#include "settings/settings.hpp"

namespace nappity::app {

// Desktop positions and sizes in physical pixels.
struct Point {
  int x = 0;
  int y = 0;
};
struct Size {
  int width = 0;
  int height = 0;
};

struct Monitor {
  std::string name;
  double scale_factor = 1.0;
  Point position;
  Size size;
  Point work_position;
  Size work_size;
};

struct WindowSpec {
  std::string label;
  std::string page;  // path inside the page set, e.g. "settings.html"
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool centered = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool sticky = false;
  bool pet_layer = false;   // a native pet layer beneath the page, and "cursor-moved" events
};

enum class MenuItemKind { plain, check, separator };

struct MenuItem {
  std::string id;
  std::string label;
  MenuItemKind kind = MenuItemKind::plain;
  bool enabled = true;
  bool checked = false;
};

struct TrayModel {
  std::string id;
  std::string tooltip;
  std::vector<unsigned char> icon_rgba;  // straight RGBA, row by row
  int icon_width = 0;
  int icon_height = 0;
  std::vector<MenuItem> menu;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };
enum class TrayEventKind { click, double_click, enter, move, leave };

struct TrayClick {
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
  TrayEventKind kind = TrayEventKind::click;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows, found again by label.
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;

  // Window operations the pages call on their own window.
  virtual Result<Point> cursor_position() = 0;
  virtual Result<std::optional<Monitor>> monitor_at(Point p) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Status set_position(std::string_view label, Point p) = 0;
  virtual Status set_size(std::string_view label, Size s) = 0;
  virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // Logical pixels relative to the window's top-left corner.
  virtual Status set_cursor_position(std::string_view label, double x, double y) = 0;

  // The payload is JSON text; every page of every window hears it.
  virtual Status emit_all(std::string_view event, std::string_view payload_json) = 0;
  // Only the pages of the window `label` hear it.
  virtual Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;

  // The overlay's native pet layer: the frame replaces the last one, and only
  // what the two cover is drawn again. A refused frame leaves the last one.
  virtual Status pet_frame(std::string_view label, petdraw::Frame frame) = 0;
  // How often the pointer is read for "cursor-moved", in ms (16 to 1000).
  virtual Status cursor_watch(std::string_view label, int interval_ms) = 0;

  // Tray: built once, then changed item by item.
  virtual Status build_tray(const TrayModel& model) = 0;
  virtual bool has_tray(std::string_view id) const = 0;
  // False where the desktop shows no tray (no panel hosts it); the settings
  // window then offers what the tray menu would.
  virtual bool tray_visible() const { return true; }
  virtual Status set_tray_tooltip(std::string_view id, std::string_view text) = 0;
  virtual Status set_menu_item_label(std::string_view item_id, std::string_view label) = 0;
  virtual Status set_menu_item_checked(std::string_view item_id, bool checked) = 0;

  // Launch at sign-in of the running executable, with no arguments.
  virtual Result<bool> autostart_is_enabled() = 0;
  virtual Status autostart_enable() = 0;
  virtual Status autostart_disable() = 0;

  virtual Result<std::filesystem::path> config_folder() = 0;

  // Ends the event loop; the process exits with this code.
  virtual void quit(int code) = 0;

  // The pet's name as its reminder card shows it, for a desktop notice of the
  // reminder where the overlay may be hidden under other windows.
  virtual void set_pet_name(std::string_view) {}
};

}  // namespace nappity::app
