#include "app/app.hpp"
#include "update/update.hpp"

namespace nappity::app {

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

  // A first run has already written the defaults (a failed write is ignored).
  const auto outcome = read_settings_file(path);
  if (outcome.first_run) (void)shell.autostart_enable();

  state.register_store(path, outcome.settings);

  state.register_tray_items(TrayItems{});
  if (auto tray = shell.build_tray(tray_model()); !tray) return Status::fail("cannot build the tray icon: " + tray.error());

  if (outcome.first_run) open_settings_window(shell);

  update::start_update_thread();
  return Status::ok({});
}

}  // namespace nappity::app
