/*
 * Shows one desktop notification over D-Bus and passes the user's choice to action_. The proxy and
 * the server's replies arrive asynchronously, so wanted_ holds what the owner asked for and id_
 * what the server last confirmed. A show() that comes before the proxy is sent from on_proxy, and
 * a close() that comes before the server's reply is carried out when the reply arrives. Signals
 * count only when they carry the current id_.
 */
#include "shell/reminder_notice.hpp"

namespace nappity::shell {

namespace {

// The service's interface has the same name as its bus name, so this string is passed for both.
constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 2000;

}  // namespace

ReminderNotice::ReminderNotice(std::function<void(const std::string&)> action) : action_(std::move(action)) {
  // The proxy hears only the server that owns the name: a signal from anyone
  // else on the bus cannot end a reminder.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, kName, kPath, kName,
                           cancel_.get(), on_proxy, this);
}

// The close request is sent without the cancellable, so cancelling afterwards does not take it
// back. Calls still pending then finish with an error, and their callbacks return before they
// touch this object.
ReminderNotice::~ReminderNotice() {
  close();
  g_cancellable_cancel(cancel_.get());
}

void ReminderNotice::on_proxy(GObject*, GAsyncResult* result, gpointer data) {
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
  if (!proxy) return;  // cancelled: this object is gone
  auto* self = static_cast<ReminderNotice*>(data);
  self->proxy_ = GObjectPtr<GDBusProxy>::adopt(proxy);
  // Connected before anything is sent, so no answer to the notice can be missed.
  self->signal_ = SignalConnection(proxy, "g-signal", G_CALLBACK(on_signal), self);
  if (self->wanted_) self->send();
}

void ReminderNotice::show(const std::string& title, const std::string& body, const std::string& rest,
                          const std::string& later) {
  // The texts are copied because send() may run only later, when the proxy is ready.
  title_ = title;
  body_ = body;
  rest_ = rest;
  later_ = later;
  wanted_ = true;
  send();
}

void ReminderNotice::send() {
  if (!proxy_) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The server expects a flat list of pairs, each a key followed by its label. The keys come back
  // in ActionInvoked, the labels are what the user reads.
  for (const char* s : {"rest", rest_.c_str(), "later", later_.c_str()}) g_variant_builder_add(&actions, "s", s);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // Critical: it stays until the reminder ends, also past do-not-disturb's
  // banners (a reminder held back for that never gets here).
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
  // Resident keeps the notice up after an action is used, so it has to be closed explicitly.
  g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("nappity"));
  // id_ is sent as the notice to replace: 0 asks for a new one, while 7 updates notice 7 in place.
  // The final 0 means it never expires. g_variant_new consumes both builders, so they need no
  // clearing.
  g_dbus_proxy_call(
      proxy_.get(), "Notify",
      g_variant_new("(susssasa{sv}i)", "Nappity", id_, "nappity", title_.c_str(), body_.c_str(), &actions, &hints, 0),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_.get(),
      +[](GObject* proxy, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, nullptr);
        if (!reply) return;  // cancelled, or no server: nothing more to do
        auto* self = static_cast<ReminderNotice*>(data);
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        self->id_ = id;
        // The reminder ended while the server was answering.
        if (!self->wanted_) self->close();
      },
      this);
}

// Without an id there is nothing to close yet. If a Notify call is still under way, its reply
// handler sees wanted_ false and calls this again with the new id.
void ReminderNotice::close() {
  wanted_ = false;
  if (!proxy_ || id_ == 0) return;
  g_dbus_proxy_call(proxy_.get(), "CloseNotification", g_variant_new("(u)", id_), G_DBUS_CALL_FLAGS_NONE,
                    kCallTimeoutMs, nullptr, nullptr, nullptr);
  // Forgotten without waiting for the server, so late signals for the old notice are ignored and
  // the next show() starts a new one.
  id_ = 0;
}

void ReminderNotice::on_signal(GDBusProxy*, const gchar*, const gchar* name, GVariant* params, gpointer data) {
  auto* self = static_cast<ReminderNotice*>(data);
  // The type is checked before unpacking, because g_variant_get requires the format to match the
  // value.
  if (g_strcmp0(name, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(params, "(u&s)", &id, &key);
    // The server also announces actions on other programs' notices, and 0 stands for no notice of
    // ours.
    if (id == 0 || id != self->id_) return;
    // The key points into params, so it is copied before the callback gets it.
    const std::string action(key);
    if ((action == "rest" || action == "later") && self->action_) self->action_(action);
  } else if (g_strcmp0(name, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    // Only the id is dropped. wanted_ stays true, so shown() still answers true after the user
    // dismisses the notice, and action_ is not run.
    if (id == self->id_) self->id_ = 0;
  }
}

}  // namespace nappity::shell
