/*
 * Describes the tray icon and its menu, acts on choices and clicks, and keeps the status line
 * current. Pausing makes a round trip: the menu only broadcasts a request, and the paused state
 * comes back through set_tray_status, which stores it and has show_tray_status draw it.
 */
#include "app/app.hpp"
#include "i18n/i18n.hpp"

namespace nappity::app {

// The ids must match the branches of handle_menu_choice. The status line is disabled because it
// only displays text.
TrayModel tray_model(i18n::Language lang) {
  using i18n::Text;
  const auto say = [lang](Text key) { return std::string(i18n::text(key, lang)); };
  TrayModel m;
  m.id = std::string(kTrayId);
  m.tooltip = "Nappity";
  m.icon_rgba = cat_face_rgba();
  m.icon_width = m.icon_height = kTrayIconSize;
  m.menu = {
      {"status", tray_status_line("--:--", lang), MenuItemKind::plain, false, false},
      {"", "", MenuItemKind::separator, true, false},
      {"remind-now", say(Text::action_remind_now), MenuItemKind::plain, true, false},
      {"pause", say(Text::tray_pause), MenuItemKind::check, true, false},
      {"settings", say(Text::tray_settings), MenuItemKind::plain, true, false},
      {"", "", MenuItemKind::separator, true, false},
      {"quit", say(Text::action_quit), MenuItemKind::plain, true, false},
  };
  return m;
}

// The payloads carry their own quotes because emit_all takes JSON text. An id without a branch
// does nothing.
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

// Only the release of the left button counts, so press and release together open the window once.
void handle_tray_click(Shell& shell, const TrayClick& event) {
  if (event.kind == TrayEventKind::click && event.button == MouseButton::left && event.state == ButtonState::up)
    open_settings_window(shell);
}

std::string tray_status_line(std::string_view countdown, i18n::Language lang) {
  return i18n::format(i18n::text(i18n::Text::tray_status, lang), {{"time", countdown}});
}

// Stored before drawing, so a later redraw, as when saving starts to fail, repeats the last text
// and pause state.
void set_tray_status(Shell& shell, AppState& state, std::string_view text, bool paused) {
  state.tray_text = std::string(text);
  state.tray_paused = paused;
  show_tray_status(shell, state);
}

void show_tray_status(Shell& shell, const AppState& state) {
  // The warning goes in front of the text: with "12:30" the tooltip reads "Nappity · ", the
  // warning, " · " and "12:30".
  const std::string warning =
      state.settings_unsaved ? std::string(i18n::text(i18n::Text::tray_unsaved)) + " · " : "";
  if (shell.has_tray(kTrayId)) (void)shell.set_tray_tooltip(kTrayId, "Nappity · " + warning + state.tray_text);
  if (state.tray_items) {
    (void)shell.set_menu_item_label(state.tray_items->status,
                                    warning + tray_status_line(state.tray_text, i18n::ui_language()));
    (void)shell.set_menu_item_checked(state.tray_items->pause, state.tray_paused);
  }
}

// The drawn cat face, decoded to straight RGBA when the program is built.
extern const unsigned char kTrayIconRgba[];
extern const std::size_t kTrayIconRgba_size;

// The array is declared without a bound, so its length has to come from the separate size symbol.
std::vector<unsigned char> cat_face_rgba() { return {kTrayIconRgba, kTrayIconRgba + kTrayIconRgba_size}; }

}  // namespace nappity::app
