#include <cstdio>

#include "app/app.hpp"
#include "i18n/i18n.hpp"
#include "update/update.hpp"

namespace nappity::app {

namespace {

// Paths in messages as UTF-8 text, on Windows too, where the path's own form is UTF-16.
std::string text_of(const std::filesystem::path& p) {
  const std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// Says on standard error what happened to the settings file, and answers what the settings
// window tells the user (empty: nothing to tell).
std::string settings_notice(const std::filesystem::path& path, const ReadOutcome& outcome) {
  std::string notice;
  if (!outcome.problem.empty()) {
    if (!outcome.kept_as.empty()) {
      std::fprintf(stderr, "nappity: %s %s; it was kept as %s and the default settings are in force\n",
                   text_of(path).c_str(), outcome.problem.c_str(), text_of(outcome.kept_as).c_str());
      notice = i18n::format(i18n::text(i18n::Text::notice_file_kept), {{"path", text_of(outcome.kept_as)}});
    } else {
      std::fprintf(stderr,
                   "nappity: %s %s and could not be moved aside (%s); the default settings are in force, "
                   "the file is left as it is\n",
                   text_of(path).c_str(), outcome.problem.c_str(), outcome.keep_error.c_str());
      notice = i18n::format(i18n::text(i18n::Text::notice_file_not_kept), {{"path", text_of(path)}});
    }
  }
  if (!outcome.write_error.empty()) {
    std::fprintf(stderr, "nappity: cannot write %s: %s\n", text_of(path).c_str(), outcome.write_error.c_str());
    if (!notice.empty()) notice += "\n";
    notice += i18n::format(i18n::text(i18n::Text::notice_not_writable), {{"reason", outcome.write_error}});
  }
  return notice;
}

}  // namespace

void AppState::register_store(std::filesystem::path path, Settings in_force) {
  if (!store) store = std::make_unique<SettingsStore>(std::move(path), std::move(in_force));
}

void AppState::register_tray_items(TrayItems items) {
  if (!tray_items) tray_items = std::move(items);
}

Status setup(Shell& shell, AppState& state) {
  auto folder = shell.config_folder();
  if (!folder) return Status::fail("cannot resolve the settings folder: " + folder.error());
  const auto path = folder.value() / "settings.json";

  // A first run has already written the defaults; an unusable file has been moved aside first.
  const auto outcome = read_settings_file(path);
  if (outcome.first_run) (void)shell.autostart_enable();

  state.register_store(path, outcome.settings);
  shell.set_pet_name(outcome.settings.name);
  state.settings_unsaved = !outcome.write_error.empty();
  state.settings_notice = settings_notice(path, outcome);

  state.register_tray_items(TrayItems{});
  if (auto tray = shell.build_tray(tray_model()); !tray) return Status::fail("cannot build the tray icon: " + tray.error());
  if (state.settings_unsaved) show_tray_status(shell, state);

  // The user's own settings were replaced by the defaults: they are told in the settings window.
  if (outcome.first_run || !state.settings_notice.empty()) open_settings_window(shell);

  update::start_update_thread();
  return Status::ok({});
}

}  // namespace nappity::app
