#pragma once
// The GTK 3 + WebKitGTK shell. Only src/shell sees these types.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "common/gobject.hpp"
#include "shell/gnome_companion.hpp"
#include "shell/logind_watch.hpp"
#include "shell/reminder_notice.hpp"
#include "shell/pet_layer.hpp"
#include "shell/pointer_watch_x11.hpp"
#include "shell/shell.hpp"
#include "shell/tray_sni.hpp"
#include "shell/wayland_overlay.hpp"
#include "shell/web_host.hpp"

namespace nappity::shell {

class GtkShell;

struct WindowEntry {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;  // GTK owns its toplevels
  WebKitWebView* view = nullptr;  // the window's child
  // Its page's messages and events.
  std::unique_ptr<PageChannel> page;
  bool resizable = true;
  std::unique_ptr<PetLayer> pet;
  // The overlay on a Wayland desktop.
  std::unique_ptr<WaylandOverlay> wayland;
  // The pointer, sent to the pages when it moved: read on a periodic timer,
  // and at slow periods once more (`cursor_read`) whenever the X server
  // reports motion (`pointer_watch`), the timer then only a once-a-second net.
  guint cursor_timer = 0;
  guint cursor_read = 0;
  int cursor_ms = 0;
  gint64 cursor_read_us = 0;
  std::optional<app::Point> cursor_sent;
  std::unique_ptr<PointerWatchX11> pointer_watch;
  // Until then a focus request is repeated once the window is really shown.
  gint64 refocus_until_us = 0;
  // The page's allocation is a pixel narrower until this timer ends, so that
  // WebKit paints it afresh (see refresh_page).
  guint refresh_timer = 0;
  bool refreshing = false;
  // The page may draw the pet on its own canvas (a frame was refused): its
  // whole view is drawn, not only the card.
  bool page_draws_pet = false;
  // Whether the page lets clicks through the window (X11), once it said.
  std::optional<bool> ignore_input;
  // When the page was last loaded again after its web process died.
  std::vector<gint64> page_restarts_us;
  // Handlers given this entry; last, so they go first.
  std::vector<SignalConnection> signals;
};

class GtkShell final : public app::Shell, public Host {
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
  WindowEntry* find(std::string_view label) const;
  std::vector<const WindowEntry*> windows() const;
  std::function<void(GtkShell&)> after_setup;
  // Web views not yet finalized: a closed window must not keep its own.
  int live_views() const { return web_ ? web_->live_views() : 0; }

 private:
  static void on_activate(GtkApplication*, gpointer self);
  static void on_window_destroy(GtkWidget*, gpointer entry);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer entry);
  static gboolean on_window_mapped(GtkWidget*, GdkEvent*, gpointer entry);
  static void present_now(WindowEntry& e);
  void show_notice(WindowEntry& e);
  static gboolean on_cursor_tick(gpointer entry);
  static void on_page_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer entry);
  static gboolean on_cursor_read(gpointer entry);
  static void read_cursor_soon(WindowEntry& e);
  static void stop_timers(WindowEntry& e);
  static gboolean on_page_position(GtkOverlay*, GtkWidget*, GdkRectangle* allocation, gpointer entry);
  static void refresh_page(WindowEntry& e);
  static gboolean on_page_draw(GtkWidget* view, cairo_t* cr, gpointer entry);
  static void redraw_card(WindowEntry& e, const std::optional<petdraw::Box>& card);
  static void composite_page(WindowEntry& e);
  static void apply_input_shape(WindowEntry& e);

  void start();
  bool take_instance_lock();
  Status cursor_watch_entry(WindowEntry& e, int interval_ms);
  static Status dispatch(WindowEntry& e, std::string event, std::string payload);

  app::WindowSpec overlay_;
  Callbacks callbacks_;
  GObjectPtr<GtkApplication> app_;
  SignalConnection activate_;
  std::unique_ptr<WebHost> web_;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::unique_ptr<SniTray> tray_;
  // GNOME's companion extension, looked for on a GNOME Wayland session.
  std::unique_ptr<GnomeCompanion> companion_;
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
