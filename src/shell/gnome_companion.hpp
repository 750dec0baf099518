#pragma once
// GNOME's companion extension, seen from the shell. On GNOME's Wayland a
// client sees the pointer only over its own surfaces, may not move it, and
// cannot place a window over the top bar, keep it above the others or out of
// the focus; the extension (gnome-extension/) does these for the overlay over
// the session bus. Looked for without waiting: until it answers, and whenever
// it goes, the shell goes on without it.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "app/shell_api.hpp"
#include "common/gobject.hpp"

namespace nappity::shell {

class GnomeCompanion {
 public:
  // The overlay is the program's window titled `overlay_title`.
  explicit GnomeCompanion(std::string overlay_title);
  ~GnomeCompanion();
  GnomeCompanion(const GnomeCompanion&) = delete;
  GnomeCompanion& operator=(const GnomeCompanion&) = delete;

  // It answered a call since it last appeared on the bus.
  bool answers() const { return answers_; }
  // Runs whenever it starts answering (again).
  void on_ready(std::function<void()> ready) { ready_ = std::move(ready); }
  // The pointer anywhere on the desktop, in desktop pixels; reported on its
  // moves, at most once per `interval_ms` (0: no more), to `moved`.
  std::optional<app::Point> pointer() const { return answers_ ? pointer_ : std::nullopt; }
  void watch_pointer(int interval_ms, std::function<void()> moved);
  void warp_pointer(app::Point p);
  // The user pressed into the part of the overlay that takes the keyboard
  // (the reminder card): it may have the focus until `false`.
  void focus_overlay(bool focus);

 private:
  static void on_proxy(GObject*, GAsyncResult* result, gpointer self);
  static void on_owner(GObject*, GParamSpec*, gpointer self);
  static void on_signal(GDBusProxy*, const gchar* sender, const gchar* name, GVariant* params, gpointer self);
  void probe();
  void send_watch();

  std::string overlay_title_;
  bool focus_ = false;
  GObjectPtr<GDBusProxy> proxy_;
  GObjectPtr<GCancellable> cancel_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  bool answers_ = false;
  int interval_ms_ = 0;
  std::optional<app::Point> pointer_;
  std::function<void()> moved_;
  std::function<void()> ready_;
  // Last, so the handlers are gone before the proxy.
  SignalConnection owner_changed_, signal_;
};

}  // namespace nappity::shell
