// A Wayland desktop: a client sees the pointer only over its own surfaces and cannot place
// itself. The overlay is a layer-shell surface where the compositor offers one; on GNOME,
// which offers none, the companion extension sees and moves the pointer and keeps the
// overlay above.
#include <algorithm>
#include <cmath>

#include "shell/display.hpp"
#include "shell/gnome_companion.hpp"
#include "shell/wayland_overlay.hpp"
#include "status/companion.hpp"

namespace nappity::shell {

namespace {

constexpr char kNoWarp[] = "the desktop does not let programs move the pointer";

// Any window but the overlay.
class WaylandWindowSurface final : public ToplevelSurface {
 public:
  explicit WaylandWindowSurface(GtkWindow* window) : ToplevelSurface(window) {}
  Status put_pointer(double, double) override { return Status::fail(kNoWarp); }
  bool watch_pointer(int, std::function<void()>) override { return false; }
};

class WaylandOverlaySurface final : public WindowSurface {
 public:
  WaylandOverlaySurface(GtkWindow* window, GtkWidget* view, GtkWidget* layer, GnomeCompanion* companion)
      : window_(window), overlay_(window, view, layer), companion_(companion) {}

  // The compositor sizes a layer surface to its output.
  bool sized_by_desktop() const override { return overlay_.layered(); }
  void move(app::Point p) override { overlay_.place(p); }
  // The frames decide: the pointer is seen only where input goes.
  Status let_clicks_through(bool) override { return Status::ok({}); }

  Status put_pointer(double x, double y) override {
    // Without the companion the pointer is held, locked, where the page puts it.
    if (!companion_ || !companion_->answers())
      return overlay_.hold_pointer(x, y) ? Status::ok({}) : Status::fail(kNoWarp);
    // The overlay lies at its output's corner, as its motion events say.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* m = gdk_window ? gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window) : nullptr;
    if (!m) return Status::fail("the window is not on screen");
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    const int s = std::max(1, gdk_monitor_get_scale_factor(m));
    companion_->warp_pointer(
        {static_cast<int>(std::lround((g.x + x) * s)), static_cast<int>(std::lround((g.y + y) * s))});
    return Status::ok({});
  }

  void draw_pet(PetLayer& pet) override { overlay_.draw_pet(pet); }
  void frame_shown(const PetLayer& pet) override { overlay_.update(pet); }
  void page_gone(const PetLayer& pet) override { overlay_.page_gone(pet); }
  // An ordinary window, without the companion to keep it above, is covered by whatever
  // window the user clicks.
  bool card_may_be_covered() const override { return !overlay_.layered() && !(companion_ && companion_->answers()); }

  // The pointer is known only from the overlay's own motion events, or the companion's.
  bool watch_pointer(int interval_ms, std::function<void()> moved) override {
    overlay_.on_moved(moved);
    if (companion_) {
      GnomeCompanion* companion = companion_;
      overlay_.on_card_keyboard([companion](bool focus) { companion->focus_overlay(focus); });
      companion_->watch_pointer(interval_ms, std::move(moved));
    }
    return true;
  }
  std::optional<app::Point> pointer() const override { return overlay_.pointer(); }

  void closed() override {
    if (companion_) companion_->watch_pointer(0, nullptr);
  }

 private:
  GtkWindow* window_;
  WaylandOverlay overlay_;
  GnomeCompanion* companion_;
};

class WaylandDisplay final : public DisplayServer {
 public:
  explicit WaylandDisplay(const std::string& overlay_title) {
    // On GNOME's Wayland its shell, through the companion extension, sees the
    // pointer everywhere, moves it and keeps the overlay over the whole
    // monitor, above other windows and out of the focus.
    if (status::gnome_wayland_session()) companion_ = std::make_unique<GnomeCompanion>(overlay_title);
  }

  bool overlay_places_itself() const override { return true; }

  std::unique_ptr<WindowSurface> surface(GtkWindow* window, GtkWidget* view, GtkWidget* pet_layer) override {
    if (!pet_layer) return std::make_unique<WaylandWindowSurface>(window);
    return std::make_unique<WaylandOverlaySurface>(window, view, pet_layer, companion_.get());
  }

  // A Wayland client sees the pointer only over its own surfaces.
  Result<app::Point> pointer(const WindowSurface* overlay) const override {
    if (auto p = companion_ ? companion_->pointer() : std::nullopt) return Result<app::Point>::ok(*p);
    if (auto p = overlay ? overlay->pointer() : std::nullopt) return Result<app::Point>::ok(*p);
    return Result<app::Point>::fail("the desktop shows the pointer only over the overlay");
  }

 private:
  std::unique_ptr<GnomeCompanion> companion_;
};

}  // namespace

std::unique_ptr<DisplayServer> wayland_display(const std::string& overlay_title) {
  return std::make_unique<WaylandDisplay>(overlay_title);
}

}  // namespace nappity::shell
