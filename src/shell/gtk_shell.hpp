#pragma once
// The GTK 3 + WebKitGTK shell. Only src/shell sees these types.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/gobject.hpp"
#include "shell/display.hpp"
#include "shell/logind_watch.hpp"
#include "shell/page_window.hpp"
#include "shell/reminder_notice.hpp"
#include "shell/shell.hpp"
#include "shell/tray_sni.hpp"
#include "shell/web_host.hpp"

namespace nappity::shell {

// The registry of our windows and what the program's logic sees of the desktop.
class GtkShell final : public app::Shell, public Host, public WindowOwner {
 public:
  GtkShell(app::WindowSpec overlay, Callbacks callbacks);
  ~GtkShell() override;

  int run() override;

  Status create_window(const app::WindowSpec& spec) override;
  bool has_window(std::string_view label) const override;
  Status unminimize(std::string_view label) override;
  Status show(std::string_view label) override;
  Status focus(std::string_view label) override;

  Result<app::Point> cursor_position() override;
  Result<std::optional<app::Monitor>> monitor_at(app::Point p) override;
  Result<std::optional<app::Monitor>> primary_monitor() override;
  Status set_position(std::string_view label, app::Point p) override;
  Status set_size(std::string_view label, app::Size s) override;
  Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
  Status set_cursor_position(std::string_view label, double x, double y) override;

  Status emit_all(std::string_view event, std::string_view payload_json) override;
  Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  Status pet_frame(std::string_view label, petdraw::Frame frame) override;
  void set_pet_name(std::string_view name) override { pet_name_ = name; }
  Status cursor_watch(std::string_view label, int interval_ms) override;

  Status build_tray(const app::TrayModel& model) override;
  bool has_tray(std::string_view id) const override;
  bool tray_visible() const override { return tray_ && tray_->visible(); }
  Status set_tray_tooltip(std::string_view id, std::string_view text) override;
  Status set_menu_item_label(std::string_view item_id, std::string_view label) override;
  Status set_menu_item_checked(std::string_view item_id, bool checked) override;

  Result<bool> autostart_is_enabled() override;
  Status autostart_enable() override;
  Status autostart_disable() override;
  Result<std::filesystem::path> config_folder() override;

  void quit(int code) override;

  // For the test interface of test builds.
  GApplication* application() const { return G_APPLICATION(app_.get()); }
  PageWindow* find(std::string_view label) const;
  std::vector<const PageWindow*> windows() const;
  std::function<void(GtkShell&)> after_setup;
  // Web views not yet finalized: a closed window must not keep its own.
  int live_views() const { return web_ ? web_->live_views() : 0; }

 private:
  static void on_activate(GtkApplication*, gpointer self);
  void start();
  bool take_instance_lock();
  void window_closed(PageWindow& window) override;
  void show_notice(const PageWindow& window);

  app::WindowSpec overlay_;
  Callbacks callbacks_;
  GObjectPtr<GtkApplication> app_;
  SignalConnection activate_;
  std::unique_ptr<WebHost> web_;
  // Chosen once at start; it outlives every window's surface.
  std::unique_ptr<DisplayServer> display_;
  std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
  std::unique_ptr<SniTray> tray_;
  // Where the overlay may lie under the user's windows, its reminders go out as notices too.
  std::unique_ptr<ReminderNotice> notice_;
  std::string pet_name_;
  // Tells the overlay page how long the machine slept.
  std::unique_ptr<LogindWatch> logind_;
  bool started_ = false;
  int exit_code_ = 0;
  int lock_fd_ = -1;
};

}  // namespace nappity::shell
