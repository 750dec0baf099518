// An X11 desktop (also XWayland, when GDK_BACKEND=x11 chooses it): the pointer is seen and
// moved anywhere, windows are placed and shaped by us.
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

#include <cmath>

#include "shell/display.hpp"
#include "shell/pointer_watch_x11.hpp"

namespace nappity::shell {

namespace {

GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

class X11Surface final : public ToplevelSurface {
 public:
  explicit X11Surface(GtkWindow* window) : ToplevelSurface(window) {}

  Status put_pointer(double x, double y) override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkDevice* pointer = pointer_device();
    if (!gdk_window || !pointer) return Status::fail("the window is not on screen");
    int ox = 0, oy = 0;
    gdk_window_get_origin(gdk_window, &ox, &oy);
    gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(window_)), ox + static_cast<int>(std::lround(x)),
                    oy + static_cast<int>(std::lround(y)));
    return Status::ok({});
  }

  // GTK skips the request when it has not yet read the window manager's
  // unmap, and a focus request for a window still minimized is refused.
  // Mapping it again is the ICCCM way back to normal and harmless when it
  // already is.
  void restore() override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gtk_widget_get_visible(GTK_WIDGET(window_)) && gdk_window && GDK_IS_X11_WINDOW(gdk_window))
      XMapWindow(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window));
  }

  // A server timestamp lets the window manager grant the focus request.
  guint32 focus_time() const override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
  }

  bool watch_pointer(int, std::function<void()> moved) override {
    if (!watch_) watch_ = PointerWatchX11::create(gtk_widget_get_display(GTK_WIDGET(window_)), std::move(moved));
    return watch_ != nullptr;
  }

  void rearm_pointer_watch() override {
    if (watch_) watch_->arm();
  }

 private:
  std::unique_ptr<PointerWatchX11> watch_;
};

class X11Display final : public DisplayServer {
 public:
  bool overlay_places_itself() const override { return false; }

  std::unique_ptr<WindowSurface> surface(GtkWindow* window, GtkWidget*, GtkWidget*) override {
    return std::make_unique<X11Surface>(window);
  }

  Result<app::Point> pointer(const WindowSurface*) const override {
    GdkDevice* pointer = pointer_device();
    if (!pointer) return Result<app::Point>::fail("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int s = screen_scale();
    return Result<app::Point>::ok({x * s, y * s});
  }
};

}  // namespace

std::unique_ptr<DisplayServer> x11_display() { return std::make_unique<X11Display>(); }

}  // namespace nappity::shell
