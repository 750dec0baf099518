#include "status/companion.hpp"

#include <gio/gio.h>

#include <cstring>
#include <string_view>

namespace nappity::status {

bool gnome_wayland_session() {
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  if (!wayland || !*wayland || !desktop) return false;
  // A colon list such as "ubuntu:GNOME".
  for (std::string_view rest(desktop); !rest.empty();) {
    const auto colon = rest.find(':');
    if (rest.substr(0, colon) == "GNOME") return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

namespace {

constexpr int kUnknown = -1;

}  // namespace

struct CompanionWatch::Parts {
  GDBusProxy* proxy = nullptr;
  GCancellable* cancel = g_cancellable_new();
  // The extension's last word, kept from its signals, so a probe costs no call.
  std::atomic<int> fullscreen{kUnknown};

  void ask() {
    fullscreen = kUnknown;
    g_dbus_proxy_call(
        proxy, "FrontFullscreen", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, cancel,
        +[](GObject* p, GAsyncResult* result, gpointer data) {
          GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(p), result, nullptr);
          // Refused before the overlay is named: its signal tells later.
          if (!reply) return;
          gboolean on = FALSE;
          g_variant_get(reply, "(b)", &on);
          g_variant_unref(reply);
          static_cast<Parts*>(data)->fullscreen = on ? 1 : 0;
        },
        this);
  }
};

CompanionWatch::CompanionWatch() : parts_(std::make_unique<Parts>()) {
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START | G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES),
      nullptr, kCompanionName, kCompanionPath, kCompanionName, parts_->cancel,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
        // Cancelled: the parts are gone.
        if (!proxy) return;
        auto* parts = static_cast<Parts*>(data);
        parts->proxy = proxy;
        g_signal_connect(proxy, "g-signal",
                         G_CALLBACK(+[](GDBusProxy*, const gchar*, const gchar* name, GVariant* params, gpointer d) {
                           if (g_strcmp0(name, "FullscreenChanged") != 0 ||
                               !g_variant_is_of_type(params, G_VARIANT_TYPE("(b)")))
                             return;
                           gboolean on = FALSE;
                           g_variant_get(params, "(b)", &on);
                           static_cast<Parts*>(d)->fullscreen = on ? 1 : 0;
                         }),
                         parts);
        g_signal_connect(proxy, "notify::g-name-owner",
                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) { static_cast<Parts*>(d)->ask(); }), parts);
        parts->ask();
      },
      parts_.get());
}

CompanionWatch::~CompanionWatch() {
  g_cancellable_cancel(parts_->cancel);
  g_object_unref(parts_->cancel);
  if (parts_->proxy) {
    g_signal_handlers_disconnect_by_data(parts_->proxy, parts_.get());
    g_object_unref(parts_->proxy);
  }
}

bool CompanionWatch::answers() const {
  if (!parts_->proxy) return false;
  gchar* owner = g_dbus_proxy_get_name_owner(parts_->proxy);
  const bool there = owner != nullptr;
  g_free(owner);
  return there;
}

std::optional<bool> CompanionWatch::front_fullscreen() const {
  if (!answers()) return std::nullopt;
  const int v = parts_->fullscreen;
  if (v == kUnknown) return std::nullopt;
  return v == 1;
}

}  // namespace nappity::status
