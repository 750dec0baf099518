/*
 * Tells whether the desktop is GNOME on Wayland, and keeps the companion extension's latest word
 * on a full-screen window in front. The constructor starts an asynchronous proxy creation; its
 * callback stores the proxy, connects two signal handlers and asks for the current state. From
 * then on signals and replies write one atomic value, which the getters read without a bus call.
 * Until the main loop has run that callback, the getters report no answer.
 */
#include "status/companion.hpp"

#include <gio/gio.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "common/gobject.hpp"
#include "common/session.hpp"

namespace nappity::status {

bool gnome_wayland_session() {
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  if (!wayland_session() || !desktop) return false;
  // A colon list such as "ubuntu:GNOME".
  for (std::string_view rest(desktop); !rest.empty();) {
    // Entries are compared whole: "ubuntu:GNOME" first yields "ubuntu", then drops 7 characters
    // and matches "GNOME". Without a colon, `substr` takes all that is left.
    const auto colon = rest.find(':');
    if (rest.substr(0, colon) == "GNOME") return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

namespace {

constexpr int kUnknown = -1;

using VariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;

}  // namespace

struct CompanionWatch::Parts {
  GObjectPtr<GDBusProxy> proxy;
  // Cancelled when the watch goes: nothing pending touches these parts after that.
  const GObjectPtr<GCancellable> cancel = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  // Declared after the proxy: disconnected before it is dropped.
  SignalConnection on_signal, on_owner;
  // The extension's last word, kept from its signals, so a probe costs no call.
  std::atomic<int> fullscreen{kUnknown};

  void ask() {
    // Forgets the previous owner's answer first, so if the call fails, as when the name has just
    // lost its owner, the state stays unknown.
    fullscreen = kUnknown;
    g_dbus_proxy_call(
        proxy.get(), "FrontFullscreen", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, cancel.get(),
        +[](GObject* p, GAsyncResult* result, gpointer data) {
          const VariantPtr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(p), result, nullptr));
          // Refused before the overlay is named (or cancelled): its signal tells later.
          if (!reply) return;
          // `(b)` writes a `gboolean`, which is int-sized; a C++ `bool` would be too small.
          gboolean on = FALSE;
          g_variant_get(reply.get(), "(b)", &on);
          static_cast<Parts*>(data)->fullscreen = on ? 1 : 0;
        },
        this);
  }
};

CompanionWatch::CompanionWatch() : parts_(std::make_unique<Parts>()) {
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START | G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES),
      nullptr, kCompanionName, kCompanionPath, kCompanionName, parts_->cancel.get(),
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto proxy = GObjectPtr<GDBusProxy>::adopt(g_dbus_proxy_new_for_bus_finish(result, nullptr));
        // Cancelled: the parts are gone.
        if (!proxy) return;
        auto* parts = static_cast<Parts*>(data);
        parts->proxy = std::move(proxy);
        parts->on_signal = SignalConnection(
            parts->proxy.get(), "g-signal",
            G_CALLBACK(+[](GDBusProxy*, const gchar*, const gchar* name, GVariant* params, gpointer d) {
              if (g_strcmp0(name, "FullscreenChanged") != 0 || !g_variant_is_of_type(params, G_VARIANT_TYPE("(b)")))
                return;
              gboolean on = FALSE;
              g_variant_get(params, "(b)", &on);
              static_cast<Parts*>(d)->fullscreen = on ? 1 : 0;
            }),
            parts);
        parts->on_owner = SignalConnection(
            parts->proxy.get(), "notify::g-name-owner",
            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) { static_cast<Parts*>(d)->ask(); }), parts);
        // The notification reports only changes, so an extension already running is asked here.
        parts->ask();
      },
      parts_.get());
}

// A cancelled call still runs its callback later, with a null result; each callback tests that
// before using its pointer to the parts.
CompanionWatch::~CompanionWatch() { g_cancellable_cancel(parts_->cancel.get()); }

bool CompanionWatch::answers() const {
  if (!parts_->proxy) return false;
  const std::unique_ptr<gchar, FreeWith<g_free>> owner(g_dbus_proxy_get_name_owner(parts_->proxy.get()));
  return owner != nullptr;
}

std::optional<bool> CompanionWatch::front_fullscreen() const {
  if (!answers()) return std::nullopt;
  // Read once, so both tests below judge the same value.
  const int v = parts_->fullscreen;
  if (v == kUnknown) return std::nullopt;
  return v == 1;
}

}  // namespace nappity::status
