#include "shell/display.hpp"

#include <gdk/gdkwayland.h>

#include <algorithm>

namespace nappity::shell {

std::unique_ptr<DisplayServer> DisplayServer::open(const std::string& overlay_title) {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) return wayland_display(overlay_title);
  return x11_display();
}

void pin_size(GtkWindow* window, int width, int height) {
  GdkGeometry g{};
  g.min_width = g.max_width = width;
  g.min_height = g.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

int screen_scale() {
  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
  return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

void ToplevelSurface::move(app::Point p) {
  const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  gtk_window_move(window_, p.x / s, p.y / s);
}

Status ToplevelSurface::let_clicks_through(bool through) {
  gtk_widget_realize(GTK_WIDGET(window_));
  if (!gtk_widget_get_window(GTK_WIDGET(window_))) return Status::fail("the window has no native surface");
  through_ = through;
  apply_input_shape();
  return Status::ok({});
}

// A window manager that frames the window copies its input shape to the
// frame only when told it changed, and starts listening when it takes the
// window: a shape set before then would leave the frame taking every click.
void ToplevelSurface::mapped() { apply_input_shape(); }

void ToplevelSurface::apply_input_shape() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !through_) return;
  // An empty input shape lets every click through to what lies below.
  if (*through_) {
    const Region empty(cairo_region_create());
    gdk_window_input_shape_combine_region(gdk_window, empty.get(), 0, 0);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

}  // namespace nappity::shell
