#include "app/app.hpp"
#include "app/texts.hpp"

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

void set_tray_status(Shell& shell, AppState& state, std::string_view text, bool paused) {
  state.tray_text = std::string(text);
  state.tray_paused = paused;
  show_tray_status(shell, state);
}

void show_tray_status(Shell& shell, const AppState& state) {
  const std::string warning = state.settings_unsaved ? std::string(text::kSettingsUnsaved) + " · " : "";
  if (shell.has_tray(kTrayId)) (void)shell.set_tray_tooltip(kTrayId, "Nappity · " + warning + state.tray_text);
  if (state.tray_items) {
    (void)shell.set_menu_item_label(state.tray_items->status, warning + "距離下次休息：" + state.tray_text);
    (void)shell.set_menu_item_checked(state.tray_items->pause, state.tray_paused);
  }
}

// The drawn cat face, decoded to straight RGBA when the program is built.
extern const unsigned char kTrayIconRgba[];
extern const std::size_t kTrayIconRgba_size;

std::vector<unsigned char> cat_face_rgba() { return {kTrayIconRgba, kTrayIconRgba + kTrayIconRgba_size}; }

}  // namespace nappity::app
