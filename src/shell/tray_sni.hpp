#pragma once
// The tray icon as a StatusNotifierItem on the session bus, its menu exported
// with dbusmenu. Registers with the watcher whenever one appears.

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-glib/menuitem.h>

#include <functional>
#include <map>
#include <string>

#include "app/shell_api.hpp"
#include "common/gobject.hpp"

namespace nappity::shell {

class SniTray {
 public:
  using MenuHandler = std::function<void(std::string_view id)>;
  using ClickHandler = std::function<void(const app::TrayClick&)>;

  SniTray(const app::TrayModel& model, MenuHandler on_menu, ClickHandler on_click);
  ~SniTray();
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // Fails only on a model the protocol cannot carry. Without a session bus
  // the tray exists but nobody can see it.
  Status start();

  const std::string& id() const { return id_; }
  // A panel (watcher) is there to show the icon.
  bool visible() const { return watcher_present_; }
  Status set_tooltip(std::string_view text);
  Status set_label(std::string_view item_id, std::string_view label);
  Status set_checked(std::string_view item_id, bool checked);

 private:
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                   GError** error, gpointer self);
  static void on_name_acquired(GDBusConnection*, const char*, gpointer self);
  void check_menu();
  static void on_menu_checked(GObject* bus, GAsyncResult* result, gpointer self);
  static gboolean on_menu_retry(gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  void register_with_watcher();
  void emit_signal(const char* name, GVariant* params);
  GVariant* icon_pixmap() const;
  GVariant* tooltip() const;

  std::string id_;
  std::string tooltip_;
  std::string bus_name_;
  std::vector<unsigned char> argb_;  // ARGB32, network byte order
  int width_ = 0, height_ = 0;
  MenuHandler on_menu_;
  ClickHandler on_click_;

  GObjectPtr<GDBusConnection> bus_;
  guint object_id_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  bool name_acquired_ = false;
  bool watcher_present_ = false;
  // The menu's object is exported once the menu server has the bus, which it
  // asks for on its own: a panel told of us earlier would find no menu.
  bool menu_ready_ = false;
  int menu_checks_ = 0;
  guint menu_retry_ = 0;
  GObjectPtr<GCancellable> cancel_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  // The items are root_'s children.
  std::map<std::string, DbusmenuMenuitem*, std::less<>> items_;
  std::map<DbusmenuMenuitem*, std::string> ids_;
  std::vector<SignalConnection> item_signals_;
  app::TrayModel model_;
};

}  // namespace nappity::shell
