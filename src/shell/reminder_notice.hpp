#pragma once
// A reminder as a desktop notification (org.freedesktop.Notifications), for
// a desktop where the overlay is an ordinary window that the user's windows
// may cover: the reminder is never silent. Its two actions do what the
// card's hold button and "later" do.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "common/gobject.hpp"

namespace nappity::shell {

class ReminderNotice {
 public:
  // `action` hears "rest" or "later".
  explicit ReminderNotice(std::function<void(const std::string&)> action);
  ~ReminderNotice();
  ReminderNotice(const ReminderNotice&) = delete;
  ReminderNotice& operator=(const ReminderNotice&) = delete;

  void show(const std::string& title, const std::string& body, const std::string& rest, const std::string& later);
  void close();
  bool shown() const { return wanted_; }

 private:
  static void on_proxy(GObject*, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusProxy*, const gchar* sender, const gchar* name, GVariant* params, gpointer self);
  void send();

  std::function<void(const std::string&)> action_;
  GObjectPtr<GDBusProxy> proxy_;
  GObjectPtr<GCancellable> cancel_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  bool wanted_ = false;
  guint32 id_ = 0;  // the server's id of the notice on screen, 0 for none
  std::string title_, body_, rest_, later_;
  // Last, so the handler is gone before the proxy.
  SignalConnection signal_;
};

}  // namespace nappity::shell
