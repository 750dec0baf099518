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

struct CompanionWatch::Parts {
  GDBusProxy* proxy = nullptr;
  GCancellable* cancel = g_cancellable_new();
};

CompanionWatch::CompanionWatch() : parts_(std::make_unique<Parts>()) {
  // `FullscreenPid` stays cached from the extension's change signals, so a
  // probe costs no call.
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "app.nappity.Companion",
      "/app/nappity/Companion", "app.nappity.Companion", parts_->cancel,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
        // Cancelled: the parts are gone.
        if (proxy) static_cast<Parts*>(data)->proxy = proxy;
      },
      parts_.get());
}

CompanionWatch::~CompanionWatch() {
  g_cancellable_cancel(parts_->cancel);
  g_object_unref(parts_->cancel);
  if (parts_->proxy) g_object_unref(parts_->proxy);
}

bool CompanionWatch::answers() const {
  if (!parts_->proxy) return false;
  gchar* owner = g_dbus_proxy_get_name_owner(parts_->proxy);
  const bool there = owner != nullptr;
  g_free(owner);
  return there;
}

std::optional<unsigned> CompanionWatch::fullscreen_pid() const {
  if (!answers()) return std::nullopt;
  GVariant* v = g_dbus_proxy_get_cached_property(parts_->proxy, "FullscreenPid");
  if (!v) return std::nullopt;
  std::optional<unsigned> pid;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) pid = g_variant_get_uint32(v);
  g_variant_unref(v);
  return pid;
}

}  // namespace nappity::status
