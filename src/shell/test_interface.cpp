// Compiled into the test build only: lets the end-to-end tests run script in
// a window's page and open extra windows, over the session bus.
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

#include "shell/gtk_shell.hpp"
#include "shell/pages.hpp"

namespace nappity::shell {

namespace {

constexpr char kPath[] = "/app/nappity/desktop/Test";
constexpr char kXml[] = R"XML(<node>
  <interface name="app.nappity.Test">
    <method name="Eval">
      <arg name="label" type="s" direction="in"/>
      <arg name="script" type="s" direction="in"/>
      <arg name="json" type="s" direction="out"/>
    </method>
    <method name="OpenWindow">
      <arg name="label" type="s" direction="in"/>
      <arg name="page" type="s" direction="in"/>
    </method>
    <method name="Windows">
      <arg name="windows" type="a(sbt)" direction="out"/>
    </method>
    <method name="LiveViews">
      <arg name="count" type="i" direction="out"/>
    </method>
  </interface>
</node>)XML";


// Finishes an Eval call. The invocation comes through the user data from on_method, and each path
// here answers it exactly once, which also gives up the reference to it.
void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  GError* error = nullptr;
  const auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "%s",
                                          error ? error->message : "script failed");
    g_clear_error(&error);
    return;
  }
  // An undefined result has no JSON form, so a script that returns nothing is answered with the
  // text "null"; g_free accepts the null pointer left in that case.
  char* json = jsc_value_is_undefined(value.get()) ? nullptr : jsc_value_to_json(value.get(), 0);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", json ? json : "null"));
  g_free(json);
}

// GDBus checks the arguments against kXml before it calls this, so each g_variant_get format must
// match the method's signature there. A new method needs both an entry in the XML and a branch
// here.
void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const std::string_view m = method;
  if (m == "Eval") {
    const char *label = nullptr, *script = nullptr;
    // The & in the format borrows the strings from params: they are not freed here and must not be
    // kept after this call.
    g_variant_get(params, "(&s&s)", &label, &script);
    PageWindow* w = shell->find(label);
    if (!w) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "no window %s", label);
      return;
    }
    // The reply waits for the script: the invocation travels as user data and on_eval_done answers
    // it. The text runs as the body of an async function, so it needs a return to hand back a
    // value, and a returned promise is awaited first.
    webkit_web_view_call_async_javascript_function(w->view(), script, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_eval_done, invocation);
  } else if (m == "OpenWindow") {
    const char *label = nullptr, *page = nullptr;
    g_variant_get(params, "(&s&s)", &label, &page);
    app::WindowSpec spec;
    spec.label = label;
    spec.page = page;
    spec.title = std::string("test ") + label;
    spec.width = 320;
    spec.height = 240;
    if (auto s = shell->create_window(spec); !s) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "%s", s.error().c_str());
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (m == "Windows") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(sbt)"));
    for (const auto* w : shell->windows()) {
      GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window()));
      // A window that is not realized yet, or is not an X11 one, is listed with the id 0.
      const guint64 xid = (g && GDK_IS_X11_WINDOW(g)) ? gdk_x11_window_get_xid(g) : 0;
      g_variant_builder_add(&b, "(sbt)", w->label().c_str(), gtk_widget_get_visible(GTK_WIDGET(w->window())), xid);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(sbt))", &b));
  } else if (m == "LiveViews") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", shell->live_views()));
  }
}

}  // namespace

// The cast throws std::bad_cast for a host that is not a GtkShell. The rest waits in the
// after_setup hook, as it needs the application's bus connection.
void enable_test_interface(Host& host) {
  auto& shell = dynamic_cast<GtkShell&>(host);
  shell.after_setup = [](GtkShell& s) {
    // Address options for the overlay page (its time factor), so a case can
    // let a whole interval pass in seconds without page script.
    if (const char* query = g_getenv("NAPPITY_E2E_OVERLAY_QUERY"); query && *query) {
      // Loads the page anew with the query appended: a value of "a=1" gives index.html?a=1.
      if (PageWindow* pet = s.find("pet")) webkit_web_view_load_uri(pet->view(), (page_uri("index.html") + "?" + query).c_str());
    }
    GDBusConnection* bus = g_application_get_dbus_connection(s.application());
    if (!bus) return;
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
    // The shell is passed as a bare pointer with no destroy notice, so it must outlive the
    // registration.
    g_dbus_connection_register_object(bus, kPath, info->interfaces[0], &vtable, &s, nullptr, nullptr);
  };
}

}  // namespace nappity::shell
