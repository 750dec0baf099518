/*
 * Keeps a clear layer-shell window on each output but the home one and passes pointer motion over
 * them to seen_. spread() and fold() turn the set on and off, and on_monitors rebuilds it when the
 * outputs change. make() only appends to nets_, so clear() has to run before it. home_ is compared
 * by address and never read through.
 */
#include "shell/pointer_nets.hpp"

#include <gtk-layer-shell.h>

#include <algorithm>
#include <cmath>

namespace nappity::shell {

// Both signals stay connected for the object's whole life; on_monitors ignores them while no nets
// are spread.
PointerNets::PointerNets(std::function<void(app::Point)> seen) : seen_(std::move(seen)) {
  GdkDisplay* display = gdk_display_get_default();
  monitor_added_ = SignalConnection(display, "monitor-added", G_CALLBACK(on_monitors), this);
  monitor_removed_ = SignalConnection(display, "monitor-removed", G_CALLBACK(on_monitors), this);
}

PointerNets::~PointerNets() { clear(); }

void PointerNets::spread(GdkMonitor* home) {
  // Not knowing the overlay's own output, a net could cover the overlay.
  if (!home) return fold();
  // Repeated calls with the same home cost nothing, while a new home rebuilds the whole set.
  if (spread_ && home == home_) return;
  spread_ = true;
  home_ = home;
  clear();
  make();
}

void PointerNets::fold() {
  if (!spread_) return;
  spread_ = false;
  home_ = nullptr;
  clear();
}

void PointerNets::on_monitors(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  auto* self = static_cast<PointerNets*>(data);
  if (!self->spread_) return;
  // Clears first in each case, because a net may hold a pointer to the very monitor that is
  // leaving.
  self->clear();
  // With the home output gone, it is not known which output to leave free. The nets stay away
  // until spread() names a new home.
  if (monitor == self->home_) {
    self->spread_ = false;
    self->home_ = nullptr;
    return;
  }
  self->make();
}

void PointerNets::make() {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (m == home_) continue;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(widget);
    // As the overlay: above everything, over the output but off the panels, no keyboard.
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "nappity");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    // Anchored to all four edges, the surface is stretched by the compositor, so no size is set
    // here.
    for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                      GTK_LAYER_SHELL_EDGE_BOTTOM})
      gtk_layer_set_anchor(window, edge, TRUE);
    gtk_layer_set_exclusive_zone(window, 0);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_layer_set_monitor(window, m);
    // Without a visual that has an alpha channel the net could not be see-through.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
    // GTK delivers motion events only to widgets that ask for them.
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw), nullptr);
    SignalConnection motion(widget, "motion-notify-event", G_CALLBACK(on_motion), this);
    // Shown last, so the surface first appears with its layer, output and handlers in place.
    gtk_widget_show(widget);
    nets_.push_back({widget, m, std::move(motion)});
  }
}

void PointerNets::clear() {
  for (auto& net : nets_) {
    // Disconnected before the window is destroyed, so on_motion cannot run for a net being torn
    // down.
    net.motion.disconnect();
    gtk_widget_destroy(net.window);
  }
  nets_.clear();
}

// Fully clear: the user sees nothing of a net.
gboolean PointerNets::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  // Source replaces the pixels. With the default operator, painting a fully transparent colour
  // would change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  // Stops the emission, so GTK draws nothing of its own over the cleared surface.
  return TRUE;
}

gboolean PointerNets::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<PointerNets*>(data);
  const auto net = std::find_if(self->nets_.begin(), self->nets_.end(),
                                [widget](const Net& n) { return n.window == widget; });
  if (net == self->nets_.end()) return FALSE;
  GdkRectangle g{};
  gdk_monitor_get_geometry(net->monitor, &g);
  // Logical places are multiplied by the output's scale and rounded: an output at x 1920 with
  // scale 2 and an event at 100.4 give 2020.4 * 2 = 4040.8, so 4041.
  const int s = std::max(1, gdk_monitor_get_scale_factor(net->monitor));
  // The net lies at its output's corner.
  self->seen_(app::Point{static_cast<int>(std::lround((g.x + event->x) * s)),
                         static_cast<int>(std::lround((g.y + event->y) * s))});
  return FALSE;
}

}  // namespace nappity::shell
