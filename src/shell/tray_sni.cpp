/*
 * Publishes a tray icon and its menu on the session bus and turns the panel's calls into click and
 * menu callbacks. start() converts the picture, builds the menu and exports the item, then sets
 * off three things that finish in no fixed order: owning a bus name, seeing a watcher and finding
 * our own menu on the bus. Each ends in register_with_watcher(), which sends nothing until all
 * three hold. Later setters change the tooltip or the menu items in place. GLib holds bare
 * pointers to the tray, so the destructor has to undo what start() set up.
 */
#include "shell/tray_sni.hpp"

#include <unistd.h>

namespace nappity::shell {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
// The menu server, check_menu() and the Menu property all use this path and must agree on it.
constexpr char kMenuPath[] = "/StatusNotifierItem/Menu";
// Serves both as the watcher's bus name and as its interface name.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

// The introspection data and the GVariant types below are kept together.
constexpr char kItemXml[] = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Parsed once and kept for the life of the process, so the interface pointer taken from it stays
// valid for each tray.
GDBusNodeInfo* item_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return info;
}

}  // namespace

// Keeps a copy of the whole model, because start() reads the pixels and the menu from it later.
// Nothing reaches the bus before start().
SniTray::SniTray(const app::TrayModel& model, MenuHandler on_menu, ClickHandler on_click)
    : id_(model.id),
      tooltip_(model.tooltip),
      width_(model.icon_width),
      height_(model.icon_height),
      on_menu_(std::move(on_menu)),
      on_click_(std::move(on_click)),
      model_(model) {}

// Runs while bus_ and the other members still exist. A zero id means that step was never reached,
// as when start() failed early. The cancelled menu check still calls on_menu_checked() afterwards,
// which therefore must not touch the tray in that case.
SniTray::~SniTray() {
  g_cancellable_cancel(cancel_.get());
  if (menu_retry_) g_source_remove(menu_retry_);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (own_id_) g_bus_unown_name(own_id_);
  if (bus_ && object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
}

// Sets up in a fixed order: the picture and the menu are complete before the object is exported,
// so a panel's first read finds them filled.
Status SniTray::start() {
  const auto pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  // Four bytes per pixel: a 22 by 22 picture must hold exactly 1936 bytes. The signs are tested
  // first, so a product computed from a negative size is never relied on.
  if (width_ <= 0 || height_ <= 0 || model_.icon_rgba.size() != pixels * 4)
    return Status::fail("the tray image is not a whole RGBA picture");
  argb_.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto* p = &model_.icon_rgba[i * 4];
    auto* q = &argb_[i * 4];
    // Alpha moves from last to first: the bytes 10, 20, 30, 255 become 255, 10, 20, 30.
    q[0] = p[3];
    q[1] = p[0];
    q[2] = p[1];
    q[3] = p[2];
  }

  root_ = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
  if (!root_) return Status::fail("cannot create the tray menu");
  for (const auto& m : model_.menu) {
    // This reference ends with the loop pass. The one root_ takes at the append keeps the item
    // alive, so the bare pointers in the maps are good only as long as root_ is.
    const auto owned_item = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    DbusmenuMenuitem* item = owned_item.get();
    if (!item) return Status::fail("cannot create the menu item " + m.id);
    // A separator enters neither map, so the setters answer its id with an error.
    if (m.kind == app::MenuItemKind::separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, m.label.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, m.enabled);
      if (m.kind == app::MenuItemKind::check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           m.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                     : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      // One map serves the setters, the other the activation handler. If two items shared an id,
      // the setters would reach the later one, while a choice of either would report that id.
      items_[m.id] = item;
      ids_[item] = m.id;
      item_signals_.emplace_back(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), this);
    }
    dbusmenu_menuitem_child_append(root_.get(), item);
  }

  bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Not an error: the menu items can still be changed, and emit_signal() drops its signals when
  // there is no bus.
  if (!bus_) return Status::ok({});

  menu_server_ = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
  dbusmenu_server_set_root(menu_server_.get(), root_.get());

  static const GDBusInterfaceVTable vtable{on_method, on_get_property, nullptr, {}};
  GError* error = nullptr;
  // Exported before the bus name is asked for, so whoever sees the name finds the object behind
  // it. The table has no setter, as each property is read-only.
  object_id_ = g_dbus_connection_register_object(bus_.get(), kItemPath, item_info()->interfaces[0], &vtable, this,
                                                 nullptr, &error);
  if (!object_id_) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Status::fail("cannot export the tray icon: " + message);
  }
  // The counter keeps the names of several trays in one process apart: the first in process 4321
  // is org.kde.StatusNotifierItem-4321-1.
  static int instance = 0;
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++instance);
  own_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                                         nullptr, this, nullptr);
  // The watch also reports a watcher that is already running, so no separate look for one is
  // needed.
  watch_id_ = g_bus_watch_name_on_connection(bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                             on_watcher_vanished, this, nullptr);
  check_menu();
  return Status::ok({});
}

// Asks our own menu for its top level, through the bus as a panel would.
void SniTray::check_menu() {
  // Addressed to our own unique name, so it does not depend on the other name being acquired. The
  // null stands for an empty string array, and a call gives up after 2000 ms.
  g_dbus_connection_call(bus_.get(), g_dbus_connection_get_unique_name(bus_.get()), kMenuPath, "com.canonical.dbusmenu",
                         "GetLayout", g_variant_new("(iias)", 0, 0, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                         cancel_.get(), on_menu_checked, this);
}

// Any reply counts as a menu that is there; its content is not read. After the unref the pointer
// serves only as a yes or no.
void SniTray::on_menu_checked(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) g_variant_unref(reply);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  // Cancelled means the destructor has run, so self may be gone: this return must stay ahead of
  // the first use of it.
  if (cancelled) return;
  auto* t = static_cast<SniTray*>(self);
  // Without a menu after two seconds the icon still shows, as before.
  if (!reply && ++t->menu_checks_ < 40) {
    // Failures 1 to 39 each bring another try after 50 ms, and the 40th goes on without a menu.
    // That is 39 pauses, 1950 ms, plus the time the calls take.
    t->menu_retry_ = g_timeout_add(50, on_menu_retry, t);
    return;
  }
  t->menu_ready_ = true;
  t->register_with_watcher();
}

gboolean SniTray::on_menu_retry(gpointer self) {
  auto* t = static_cast<SniTray*>(self);
  // The source ends with this call, so its id is cleared first; otherwise the destructor would
  // remove an id that is no longer ours.
  t->menu_retry_ = 0;
  t->check_menu();
  return G_SOURCE_REMOVE;
}

void SniTray::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  auto* t = static_cast<SniTray*>(self);
  t->name_acquired_ = true;
  t->register_with_watcher();
}

void SniTray::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* t = static_cast<SniTray*>(self);
  t->watcher_present_ = true;
  t->register_with_watcher();
}

void SniTray::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<SniTray*>(self)->watcher_present_ = false;
}

// Every new watcher (a panel restart included) learns about us again.
void SniTray::register_with_watcher() {
  // If the watcher appears first, then the name is acquired and the menu answers last, the first
  // two calls stop here and the third registers. After a panel restart the other conditions still
  // hold, so the watcher's return is enough.
  if (!bus_ || !name_acquired_ || !watcher_present_ || !menu_ready_) return;
  g_dbus_connection_call(bus_.get(), kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

void SniTray::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* t = static_cast<SniTray*>(self);
  const std::string_view m = method;
  // Answered before the handler runs, so the panel does not wait for it. Scroll gets its reply
  // here too and has no other effect.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Panels report clicks as these calls; a press/release pair is one click.
  if (m == "Activate")
    t->on_click_({app::MouseButton::left, app::ButtonState::up, app::TrayEventKind::click});
  else if (m == "SecondaryActivate")
    t->on_click_({app::MouseButton::middle, app::ButtonState::up, app::TrayEventKind::click});
  else if (m == "ContextMenu")
    t->on_click_({app::MouseButton::right, app::ButtonState::up, app::TrayEventKind::click});
}

// Builds a list with a single picture, from bytes start() has already converted.
GVariant* SniTray::icon_pixmap() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
  // The @ takes a ready-made value into the tuple, and its floating reference with it.
  g_variant_builder_add(&b, "(ii@ay)", width_, height_, bytes);
  return g_variant_builder_end(&b);
}

// The text goes out as the tooltip's title; the icon name, the pictures and the description stay
// empty.
GVariant* SniTray::tooltip() const {
  GVariantBuilder empty;
  g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
  return g_variant_new("(sa(iiay)ss)", "", &empty, tooltip_.c_str(), "");
}

// Answers from the current members at each read. A null result must come with the error set, as at
// the end.
GVariant* SniTray::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                   GError** error, gpointer self) {
  auto* t = static_cast<SniTray*>(self);
  const std::string_view p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(t->id_.c_str());
  if (p == "Title") return g_variant_new_string("Nappity");
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
  if (p == "IconPixmap") return t->icon_pixmap();
  if (p == "ToolTip") return t->tooltip();
  // The menu opens on a right click only; a left click is Activate.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void SniTray::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  auto* t = static_cast<SniTray*>(self);
  // Finds the id by the item's address and passes it on. The check mark is not changed here; that
  // is left to set_checked().
  if (auto it = t->ids_.find(item); it != t->ids_.end()) t->on_menu_(it->second);
}

// Takes over params, which may be null.
void SniTray::emit_signal(const char* name, GVariant* params) {
  if (!bus_ || !object_id_) {
    // A fresh value has only a floating reference; with no signal to take it, it is sunk and
    // dropped here so that it does not leak.
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, "org.kde.StatusNotifierItem", name, params, nullptr);
}

Status SniTray::set_tooltip(std::string_view text) {
  // The page repeats an unchanged text every second while paused or at rest;
  // each signal would make the panel read the tooltip again.
  if (text == tooltip_) return Status::ok({});
  // Stored before the signal, since the panel answers the signal by reading the property and must
  // get the new text.
  tooltip_ = std::string(text);
  emit_signal("NewToolTip", nullptr);
  return Status::ok({});
}

// Fails for each id before start() has built the items. No signal is sent from here: the dbusmenu
// server follows its items' properties and tells the panel.
Status SniTray::set_label(std::string_view item_id, std::string_view label) {
  auto it = items_.find(item_id);
  if (it == items_.end()) return Status::fail("no menu item " + std::string(item_id));
  // The copy supplies the closing zero byte, which a string_view need not have.
  dbusmenu_menuitem_property_set(it->second, DBUSMENU_MENUITEM_PROP_LABEL, std::string(label).c_str());
  return Status::ok({});
}

// Sets the state as given rather than flipping it, so repeating a call does no harm.
Status SniTray::set_checked(std::string_view item_id, bool checked) {
  auto it = items_.find(item_id);
  if (it == items_.end()) return Status::fail("no menu item " + std::string(item_id));
  dbusmenu_menuitem_property_set_int(
      it->second, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
      checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  return Status::ok({});
}

}  // namespace nappity::shell
