#include "shell/gnome_companion.hpp"

#include <cstdio>

#include "status/companion.hpp"

namespace nappity::shell {

namespace {

constexpr const char* kName = status::kCompanionName;
constexpr const char* kPath = status::kCompanionPath;
// A shell that takes longer than this is as good as absent.
constexpr int kCallTimeoutMs = 500;

}  // namespace

GnomeCompanion::GnomeCompanion(std::string overlay_title) : overlay_title_(std::move(overlay_title)) {
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION,
                           GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START |
                                           G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES),
                           nullptr, kName, kPath, kName, cancel_.get(), on_proxy, this);
}

GnomeCompanion::~GnomeCompanion() { g_cancellable_cancel(cancel_.get()); }

void GnomeCompanion::on_proxy(GObject*, GAsyncResult* result, gpointer data) {
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
  // Cancelled: this object is gone.
  if (!proxy) return;
  auto* self = static_cast<GnomeCompanion*>(data);
  self->proxy_ = GObjectPtr<GDBusProxy>::adopt(proxy);
  self->owner_changed_ = SignalConnection(proxy, "notify::g-name-owner", G_CALLBACK(on_owner), self);
  self->signal_ = SignalConnection(proxy, "g-signal", G_CALLBACK(on_signal), self);
  self->probe();
}

void GnomeCompanion::on_owner(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GnomeCompanion*>(data);
  self->answers_ = false;
  self->pointer_.reset();
  self->probe();
}

// Names the overlay, also before it is shown (so the shell never gives it
// the focus): an answer means the extension is there and working. The
// pointer comes with the watch.
void GnomeCompanion::probe() {
  gchar* owner = g_dbus_proxy_get_name_owner(proxy_.get());
  if (!owner) return;
  g_free(owner);
  g_dbus_proxy_call(
      proxy_.get(), "HoldOverlay", g_variant_new("(s)", overlay_title_.c_str()), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kCallTimeoutMs, cancel_.get(),
      +[](GObject* proxy, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, nullptr);
        if (!reply) return;  // cancelled, an older extension, or no answer in time
        g_variant_unref(reply);
        auto* self = static_cast<GnomeCompanion*>(data);
        self->answers_ = true;
        self->send_watch();
        if (self->focus_) self->focus_overlay(true);
        if (self->ready_) self->ready_();
      },
      this);
}

void GnomeCompanion::watch_pointer(int interval_ms, std::function<void()> moved) {
  moved_ = std::move(moved);
  if (interval_ms == interval_ms_) return;
  interval_ms_ = interval_ms;
  send_watch();
}

void GnomeCompanion::send_watch() {
  if (!answers_) return;
  g_dbus_proxy_call(proxy_.get(), "WatchPointer", g_variant_new("(u)", static_cast<guint32>(interval_ms_)),
                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_.get(), nullptr, nullptr);
}

void GnomeCompanion::on_signal(GDBusProxy*, const gchar*, const gchar* name, GVariant* params, gpointer data) {
  auto* self = static_cast<GnomeCompanion*>(data);
  if (g_strcmp0(name, "PointerMoved") != 0 || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ii)"))) return;
  gint32 x = 0, y = 0;
  g_variant_get(params, "(ii)", &x, &y);
  self->pointer_ = app::Point{x, y};
  if (self->moved_) self->moved_();
}

void GnomeCompanion::warp_pointer(app::Point p) {
  if (!answers_) return;
  // The next report says where it went; meanwhile this is the best guess.
  pointer_ = p;
  g_dbus_proxy_call(proxy_.get(), "WarpPointer", g_variant_new("(ii)", p.x, p.y), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                    kCallTimeoutMs, cancel_.get(), nullptr, nullptr);
}

void GnomeCompanion::focus_overlay(bool focus) {
  focus_ = focus;
  if (!answers_) return;
  g_dbus_proxy_call(proxy_.get(), "FocusOverlay", g_variant_new("(b)", focus), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                    kCallTimeoutMs, cancel_.get(), nullptr, nullptr);
}

}  // namespace nappity::shell
