/*
 * Describes the overlay and settings windows and opens the latter. The overlay's values come from
 * the configuration, the settings window's are fixed here. Tray clicks, the menu and a second
 * start all lead to open_settings_window, which reuses an open window.
 */
#include "app/app.hpp"
#include "config/config.hpp"

namespace nappity::app {

WindowSpec pet_window_spec() {
  const auto& w = config::app_config().pet_window;
  WindowSpec s;
  s.label = std::string(w.label);
  s.page = std::string(w.page);
  s.title = std::string(w.title);
  s.width = w.width;
  s.height = w.height;
  s.resizable = w.resizable;
  s.visible = w.visible;
  s.focus = w.focus;
  s.decorations = w.decorations;
  s.transparent = w.transparent;
  s.always_on_top = w.always_on_top;
  s.skip_taskbar = w.skip_taskbar;
  s.sticky = w.visible_on_all_workspaces;
  // Set here, not configured: it gives the window its native drawing layer and "cursor-moved"
  // events.
  s.pet_layer = true;
  return s;
}

WindowSpec settings_window_spec(i18n::Language lang) {
  WindowSpec s;
  s.label = std::string(kSettingsLabel);
  s.page = "settings.html";
  s.title = std::string(i18n::text(i18n::Text::window_settings, lang));
  s.width = 460;
  s.height = 720;
  s.min_width = 400;
  s.min_height = 520;
  s.resizable = true;
  s.centered = true;
  return s;
}

void open_settings_window(Shell& shell) {
  if (shell.has_window(kSettingsLabel)) {
    // Each step is tried even when the one before failed.
    (void)shell.unminimize(kSettingsLabel);
    (void)shell.show(kSettingsLabel);
    (void)shell.focus(kSettingsLabel);
    // Leaving here, even after failed steps, keeps a second window with the same label from being
    // created.
    return;
  }
  (void)shell.create_window(settings_window_spec());
}

void on_second_instance(Shell& shell) { open_settings_window(shell); }

}  // namespace nappity::app
