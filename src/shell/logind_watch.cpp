#include "shell/logind_watch.hpp"

#include <time.h>

#include <utility>

namespace nappity::shell {

namespace {

std::optional<gint64> boot_time_us() {
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return std::nullopt;
  return gint64{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace

LogindWatch::LogindWatch(std::function<void(double)> woke)
    : woke_(std::move(woke)), cancel_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // Without a system bus (a container, a test session) nothing is told, as before.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancel_.get(), on_bus, this);
}

LogindWatch::~LogindWatch() {
  g_cancellable_cancel(cancel_.get());
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void LogindWatch::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  // Cancelled: the watch is gone, `data` with it.
  if (!bus) return;
  auto* self = static_cast<LogindWatch*>(data);
  self->bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
  // The shared system bus ends the program when it closes, unless told not to.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Only logind itself: the bus resolves the name to its owner.
  self->subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
}

void LogindWatch::on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                            gpointer data) {
  auto* self = static_cast<LogindWatch*>(data);
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(params, "(b)", &sleeping);
  const auto now = boot_time_us();
  if (sleeping) {
    self->asleep_since_us_ = now;
    return;
  }
  // A wake without its sleep (we started in between) tells nothing.
  const auto since = std::exchange(self->asleep_since_us_, std::nullopt);
  if (!since || !now || *now < *since) return;
  self->woke_(static_cast<double>(*now - *since) / 1e6);
}

}  // namespace nappity::shell
