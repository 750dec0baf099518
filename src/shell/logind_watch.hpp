#pragma once
// How long the machine slept: logind announces a sleep on the system bus
// (PrepareForSleep true) and the wake (false). The length is read on the
// boot-time clock, which runs on through a suspend.

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "common/gobject.hpp"

namespace nappity::shell {

class LogindWatch {
 public:
  // `woke` hears the seconds slept, on this thread's main context.
  explicit LogindWatch(std::function<void(double)> woke);
  ~LogindWatch();
  LogindWatch(const LogindWatch&) = delete;
  LogindWatch& operator=(const LogindWatch&) = delete;

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                        gpointer self);

  std::function<void(double)> woke_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  std::optional<gint64> asleep_since_us_;
};

}  // namespace nappity::shell
