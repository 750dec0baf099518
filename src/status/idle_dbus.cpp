// Idle time and "do not disturb" over the session bus, for desktops whose
// compositor offers no idle protocol to programs (GNOME) or as a second route.
#include <gio/gio.h>

#include <cstring>
#include <string>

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

std::optional<unsigned long long> call(GDBusConnection* bus, const Method& m) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, m.name, m.path, m.interface, m.method, nullptr,
                                                G_VARIANT_TYPE(m.reply), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs,
                                                nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  unsigned long long ms = 0;
  if (std::strcmp(m.reply, "(t)") == 0) {
    guint64 v = 0;
    g_variant_get(reply, "(t)", &v);
    ms = v;
  } else {
    guint32 v = 0;
    g_variant_get(reply, "(u)", &v);
    ms = v;
  }
  g_variant_unref(reply);
  return ms;
}

class DbusIdle final : public IdleSource {
 public:
  DbusIdle(GDBusConnection* bus, const Method& m) : bus_(bus), method_(m) {}
  ~DbusIdle() override { g_object_unref(bus_); }
  std::optional<unsigned long long> idle_millis() override { return call(bus_, method_); }
  const char* route() const override { return method_.route; }

 private:
  GDBusConnection* bus_;
  const Method& method_;
};

}  // namespace

std::unique_ptr<IdleSource> dbus_idle_source() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  for (const Method& m : kMethods) {
    if (call(bus, m)) return std::make_unique<DbusIdle>(bus, m);
  }
  g_object_unref(bus);
  return nullptr;
}

struct DoNotDisturb::Parts {
  GDBusProxy* notifications = nullptr;
  GCancellable* cancel = g_cancellable_new();
  GSettings* gnome = nullptr;
};

DoNotDisturb::DoNotDisturb() : parts_(std::make_unique<Parts>()) {
  // The proxy keeps `Inhibited` up to date from the server's change signals,
  // so reading it costs no call. Made without waiting: a notification server
  // that does not answer must not hold up the caller.
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.freedesktop.Notifications",
      "/org/freedesktop/Notifications", "org.freedesktop.Notifications", parts_->cancel,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
        // Cancelled: the parts are gone.
        if (proxy) static_cast<Parts*>(data)->notifications = proxy;
      },
      parts_.get());
  // A missing schema would abort GSettings: look it up first.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE)) {
      if (g_settings_schema_has_key(schema, "show-banners"))
        parts_->gnome = g_settings_new("org.gnome.desktop.notifications");
      g_settings_schema_unref(schema);
    }
  }
}

DoNotDisturb::~DoNotDisturb() {
  g_cancellable_cancel(parts_->cancel);
  g_object_unref(parts_->cancel);
  if (parts_->notifications) g_object_unref(parts_->notifications);
  if (parts_->gnome) g_object_unref(parts_->gnome);
}

bool DoNotDisturb::on() {
  if (parts_->notifications) {
    if (GVariant* v = g_dbus_proxy_get_cached_property(parts_->notifications, "Inhibited")) {
      const bool inhibited = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
      g_variant_unref(v);
      if (inhibited) return true;
    }
  }
  return parts_->gnome && !g_settings_get_boolean(parts_->gnome, "show-banners");
}

}  // namespace nappity::status
