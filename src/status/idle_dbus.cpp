// Idle time and "do not disturb" over the session bus, for desktops whose
// compositor offers no idle protocol to programs (GNOME) or as a second route.
#include <gio/gio.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/gobject.hpp"
#include "status/idle.hpp"

namespace nappity::status {

namespace {

// A desktop that does not answer within this is taken as not offering it.
constexpr int kCallMs = 300;

struct Method {
  const char* route;
  const char* name;
  const char* path;
  const char* interface;
  const char* method;
  const char* reply;
};

// GNOME answers in milliseconds. Plasma's screen saver answers in
// milliseconds too (its own idle clock), though the old draft says seconds.
constexpr Method kMethods[] = {
    {"org.gnome.Mutter.IdleMonitor", "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
     "org.gnome.Mutter.IdleMonitor", "GetIdletime", "(t)"},
    {"org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
     "org.freedesktop.ScreenSaver", "GetSessionIdleTime", "(u)"},
};

using VariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;

std::optional<unsigned long long> call(GDBusConnection* bus, const Method& m) {
  // No answer, whatever the error, is no idle time.
  const VariantPtr reply(g_dbus_connection_call_sync(bus, m.name, m.path, m.interface, m.method, nullptr,
                                                     G_VARIANT_TYPE(m.reply), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs,
                                                     nullptr, nullptr));
  if (!reply) return std::nullopt;
  unsigned long long ms = 0;
  if (std::strcmp(m.reply, "(t)") == 0) {
    guint64 v = 0;
    g_variant_get(reply.get(), "(t)", &v);
    ms = v;
  } else {
    guint32 v = 0;
    g_variant_get(reply.get(), "(u)", &v);
    ms = v;
  }
  return ms;
}

class DbusIdle final : public IdleSource {
 public:
  DbusIdle(GObjectPtr<GDBusConnection> bus, const Method& m) : bus_(std::move(bus)), method_(m) {}
  std::optional<unsigned long long> idle_millis() override { return call(bus_.get(), method_); }
  const char* route() const override { return method_.route; }

 private:
  GObjectPtr<GDBusConnection> bus_;
  const Method& method_;
};

}  // namespace

std::unique_ptr<IdleSource> dbus_idle_source() {
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return nullptr;
  for (const Method& m : kMethods) {
    if (call(bus.get(), m)) return std::make_unique<DbusIdle>(std::move(bus), m);
  }
  return nullptr;
}

struct DoNotDisturb::Parts {
  GObjectPtr<GDBusProxy> notifications;
  // Cancelled when the probe goes: the proxy's making then touches these parts no more.
  const GObjectPtr<GCancellable> cancel = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  GObjectPtr<GSettings> gnome;
};

DoNotDisturb::DoNotDisturb() : parts_(std::make_unique<Parts>()) {
  // The proxy keeps `Inhibited` up to date from the server's change signals,
  // so reading it costs no call. Made without waiting: a notification server
  // that does not answer must not hold up the caller.
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.freedesktop.Notifications",
      "/org/freedesktop/Notifications", "org.freedesktop.Notifications", parts_->cancel.get(),
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto proxy = GObjectPtr<GDBusProxy>::adopt(g_dbus_proxy_new_for_bus_finish(result, nullptr));
        // Cancelled: the parts are gone.
        if (proxy) static_cast<Parts*>(data)->notifications = std::move(proxy);
      },
      parts_.get());
  // A missing schema would abort GSettings: look it up first.
  // The default source is borrowed; the schema looked up in it is ours.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    const std::unique_ptr<GSettingsSchema, FreeWith<g_settings_schema_unref>> schema(
        g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE));
    if (schema && g_settings_schema_has_key(schema.get(), "show-banners"))
      parts_->gnome = GObjectPtr<GSettings>::adopt(g_settings_new("org.gnome.desktop.notifications"));
  }
}

DoNotDisturb::~DoNotDisturb() { g_cancellable_cancel(parts_->cancel.get()); }

bool DoNotDisturb::on() {
  if (parts_->notifications) {
    if (const VariantPtr v{g_dbus_proxy_get_cached_property(parts_->notifications.get(), "Inhibited")}) {
      if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v.get())) return true;
    }
  }
  return parts_->gnome && !g_settings_get_boolean(parts_->gnome.get(), "show-banners");
}

}  // namespace nappity::status
