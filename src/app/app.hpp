#pragma once
// The program's own side of the shell: setup hook, commands, tray menu and
// settings window. No toolkit types here.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/shell_api.hpp"
#include "i18n/i18n.hpp"
#include "settings/settings.hpp"
#include "status/status.hpp"

namespace nappity::app {

// The tray entries that set_tray_status changes later.
struct TrayItems {
  std::string status = "status";
  std::string pause = "pause";
};

// Shared state, each kind registered once: a second registration is dropped.
struct AppState {
  std::unique_ptr<SettingsStore> store;
  std::optional<TrayItems> tray_items;
  std::unique_ptr<status::StatusProbe> probe;

  // The last save (or the start-up write) failed; the tray says so until a save succeeds.
  bool settings_unsaved = false;
  // The last status the overlay page pushed, shown again when `settings_unsaved` changes.
  std::string tray_text = "--:--";
  bool tray_paused = false;
  // What start-up has to tell the user about the settings file; the settings page takes it once.
  std::string settings_notice;

  void register_store(std::filesystem::path path, Settings in_force);
  void register_tray_items(TrayItems items);
};

inline constexpr std::string_view kTrayId = "nappity-tray";
inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

// Steps 1-8 of start-up once the overlay window exists.
Status setup(Shell& shell, AppState& state);
void on_second_instance(Shell& shell);

WindowSpec settings_window_spec(i18n::Language lang = i18n::ui_language());
WindowSpec pet_window_spec();
void open_settings_window(Shell& shell);

TrayModel tray_model(i18n::Language lang = i18n::ui_language());
// The tray's status line around the overlay page's countdown text.
std::string tray_status_line(std::string_view countdown, i18n::Language lang);
void handle_menu_choice(Shell& shell, std::string_view id);
void handle_tray_click(Shell& shell, const TrayClick& event);
void set_tray_status(Shell& shell, AppState& state, std::string_view text, bool paused);
// Shows the last status again, with or without the warning that settings cannot be saved.
void show_tray_status(Shell& shell, const AppState& state);

// Window operations and tray texts are held to these before any body runs.
inline constexpr int kMaxWindowSide = 16384;
inline constexpr int kMaxCoordinate = 32767;  // X11 keeps window positions in 16 bits
inline constexpr std::size_t kMaxTrayTextChars = 64;

// 64 x 64 straight RGBA.
std::vector<unsigned char> cat_face_rgba();
inline constexpr int kTrayIconSize = 64;

// One command from the window `label`; the answer is JSON or an error text.
Result<nlohmann::ordered_json> handle_command(Shell& shell, AppState& state, std::string_view label,
                                      std::string_view command, const nlohmann::ordered_json& args);

// One raw bridge message from a page of the window `label`, served from our
// own origin or not. Answers the reply envelope {"ok": value} or {"err": text}.
std::string handle_bridge_message(Shell& shell, AppState& state, std::string_view label, bool own_origin,
                                  std::string_view message);

}  // namespace nappity::app
