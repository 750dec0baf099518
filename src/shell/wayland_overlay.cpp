#include "shell/wayland_overlay.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

#include <algorithm>
#include <cmath>

namespace nappity::shell {

WaylandOverlay::WaylandOverlay(GtkWindow* window, GtkWidget* view, GtkWidget* layer)
    : window_(window), view_(view), layer_(layer) {
  if (gtk_layer_is_supported()) {
    // Above full-screen windows, over the whole output but off the panels'
    // reserved space, and never the keyboard's target on its own.
    gtk_layer_init_for_window(window_);
    gtk_layer_set_namespace(window_, "nappity");
    gtk_layer_set_layer(window_, GTK_LAYER_SHELL_LAYER_OVERLAY);
    for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                      GTK_LAYER_SHELL_EDGE_BOTTOM})
      gtk_layer_set_anchor(window_, edge, TRUE);
    gtk_layer_set_exclusive_zone(window_, 0);
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    layered_ = true;
    // Nothing takes input before the page's first frame; the nets wait for it too.
    region_.reset(cairo_region_create());
    nets_ = std::make_unique<PointerNets>([this](app::Point p) {
      pointer_ = p;
      if (moved_) moved_();
    });
    signals_.emplace_back(window_, "focus-in-event", G_CALLBACK(on_focus), this);
    signals_.emplace_back(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  } else {
    // An ordinary window: the compositor may still give it the focus, but
    // nothing here asks for it.
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_focus_on_map(window_, FALSE);
  }
  signals_.emplace_back(window_, "realize", G_CALLBACK(on_realize), this);
  gtk_widget_add_events(view_, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  signals_.emplace_back(view_, "button-press-event", G_CALLBACK(on_button), this);
  signals_.emplace_back(view_, "button-release-event", G_CALLBACK(on_button), this);
  signals_.emplace_back(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  signals_.emplace_back(view_, "enter-notify-event", G_CALLBACK(on_crossing), this);
  signals_.emplace_back(view_, "leave-notify-event", G_CALLBACK(on_crossing), this);
}

WaylandOverlay::~WaylandOverlay() {
  // The window entry that listens goes with the overlay: nobody is told of
  // the lock's end any more.
  moved_ = nullptr;
  card_keyboard_ = nullptr;
  if (lock_) {
    lock_->on_moved(nullptr);
    lock_.reset();
  }
  if (give_back_) g_source_remove(give_back_);
  if (pet_) pet_->draw_with(nullptr);
}

void WaylandOverlay::draw_pet(PetLayer& pet) {
  if (!layered_ || !(pet_surface_ = PetSurface::create(window_))) return;
  pet_ = &pet;
  pet_surface_->on_ready([this] {
    pet_->redraw();
    apply();
  });
  pet.draw_with([this](const petdraw::Frame& frame, petdraw::Painter& painter) { pet_surface_->show(frame, painter); });
}

void WaylandOverlay::update(const PetLayer& pet) {
  card_ = pet.frame().card;
  if (!card_ && card_pressed_) {
    card_pressed_ = false;
    if (card_keyboard_) card_keyboard_(false);
  }
  // A layer surface asks for the keyboard only once the user pressed inside the card.
  const bool keyboard = card_ && (card_pressed_ || !layered_);
  // The pointer is held only while the pet hangs on it with its card out.
  if (!pet.frame().reach || !card_) let_go();
  Region region = pet.frame().reach ? nullptr : pet.input_region();
  const bool same =
      (region == nullptr) == (region_ == nullptr) && (!region || cairo_region_equal(region.get(), region_.get()));
  if (same && keyboard == keyboard_) return;
  const bool shrank = region_ == nullptr && region != nullptr;
  // A still pointer the pet walked away from is no longer over the input either.
  const auto inside = [this](const cairo_region_t* r) {
    return !r || cairo_region_contains_point(r, static_cast<int>(over_->x), static_cast<int>(over_->y));
  };
  const bool left = region && over_ && inside(region_.get()) && !inside(region.get());
  region_ = std::move(region);
  if ((shrank || left) && !layered_) nudge();
  if (layered_ && keyboard_ && !keyboard && focused_ && !buttons_) give_back_later();
  keyboard_ = keyboard;
  if (nets_ && region_)
    nets_->fold();
  else if (nets_)
    nets_->spread(monitor());
  apply();
}

void WaylandOverlay::apply() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return;
  // Null: the whole surface takes the pointer, so its moves reach the pet.
  gdk_window_input_shape_combine_region(gdk_window, region_.get(), 0, 0);
  if (layered_) {
    // Before version 4 there is no "on demand", only the keyboard or none.
    const auto wanted = gtk_layer_get_protocol_version() >= 4 ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                                              : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
    gtk_layer_set_keyboard_mode(window_, keyboard_ ? wanted : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }
  // The region goes out with the surface's next commit: make sure there is
  // one, without GTK painting the whole output for it where it can be helped.
  if (pet_surface_ && pet_surface_->set_input(region_.get())) return;
  gtk_widget_queue_draw_area(GTK_WIDGET(window_), 0, 0, 1, 1);
}

// mutter 43 does not look again for the surface under a still pointer when
// an input region shrinks, nor on its later moves within the old region:
// after a reminder, once the pet walked away from under the pointer, or when
// the page's first region comes after the window was shown (until then the
// whole surface takes input, and mutter gives it the pointer there), every
// click would still land on the overlay. A change of the window's size makes
// it look again, so the window loses a pixel of height for one frame.
void WaylandOverlay::nudge() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // A size change under way goes out with the region set now and does the same.
  if (!gdk_window || nudge_ != Nudge::none) return;
  const int w = gdk_window_get_width(gdk_window), h = gdk_window_get_height(gdk_window);
  if (h < 2) return;
  full_height_ = h;
  nudge_ = Nudge::shrinking;
  GdkGeometry g{};
  g.min_width = g.max_width = w;
  g.min_height = g.max_height = h - 1;
  gtk_window_set_geometry_hints(window_, nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_resize(window_, w, h - 1);
  after_paint_ =
      SignalConnection(gdk_window_get_frame_clock(gdk_window), "after-paint", G_CALLBACK(on_after_paint), this);
}

void WaylandOverlay::on_after_paint(GdkFrameClock*, gpointer data) {
  auto* self = static_cast<WaylandOverlay*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_));
  if (!gdk_window) return;
  const int h = gdk_window_get_height(gdk_window);
  if (self->nudge_ == Nudge::shrinking && h < self->full_height_) {
    // The smaller size has been painted (and so committed): back to the full height.
    self->nudge_ = Nudge::growing;
    const int w = gdk_window_get_width(gdk_window);
    GdkGeometry g{};
    g.min_width = g.max_width = w;
    g.min_height = g.max_height = self->full_height_;
    gtk_window_set_geometry_hints(self->window_, nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(self->window_, w, self->full_height_);
  } else if (self->nudge_ == Nudge::growing && h != self->full_height_ - 1) {
    // Only once the short height is gone is the window's height its own again:
    // a nudge read before would take the short one for it and leave it short.
    self->after_paint_.disconnect();
    self->nudge_ = Nudge::none;
  }
}

void WaylandOverlay::place(app::Point p) {
  if (!layered_) return;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    const int s = std::max(1, gdk_monitor_get_scale_factor(m));
    if (p.x >= g.x * s && p.x < (g.x + g.width) * s && p.y >= g.y * s && p.y < (g.y + g.height) * s) {
      if (gtk_layer_get_monitor(window_) != m) gtk_layer_set_monitor(window_, m);
      if (!region_) nets_->spread(m);
      return;
    }
  }
}

// The output a layer surface was put on, else the one the compositor shows it on.
GdkMonitor* WaylandOverlay::monitor() const {
  if (GdkMonitor* m = layered_ ? gtk_layer_get_monitor(window_) : nullptr) return m;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk_window ? gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window) : nullptr;
}

app::Point WaylandOverlay::to_desktop(double x, double y) const {
  GdkMonitor* m = monitor();
  GdkRectangle g{};
  int s = 1;
  if (m) {
    gdk_monitor_get_geometry(m, &g);
    s = std::max(1, gdk_monitor_get_scale_factor(m));
  }
  // The view lies at the surface's corner, and the surface at its output's.
  return {static_cast<int>(std::lround((g.x + x) * s)), static_cast<int>(std::lround((g.y + y) * s))};
}

std::optional<app::Point> WaylandOverlay::pointer() const {
  if (auto at = lock_ ? lock_->held() : std::nullopt) return to_desktop(at->x, at->y);
  return pointer_;
}

// The card's buttons and bag take real clicks, which land where the locked
// pointer was caught: over the card (and as the page counts it, 4 px around)
// the pointer goes free, shown where it was held.
bool WaylandOverlay::near_card(PointerLock::Spot at) const {
  constexpr double kMargin = 4;
  return card_ && at.x >= card_->x - kMargin && at.x <= card_->x + card_->w + kMargin && at.y >= card_->y - kMargin &&
         at.y <= card_->y + card_->h + kMargin;
}

bool WaylandOverlay::hold_pointer(double x, double y) {
  // Only while the whole surface takes the pointer (the pet is after it) and it holds on.
  if (region_ || !card_ || near_card({x, y})) return false;
  if (!lock_ && !lock_tried_) {
    lock_tried_ = true;
    lock_ = PointerLock::create(window_, layer_);
    if (lock_) {
      lock_->on_moved([this] {
        if (auto at = lock_->held(); at && near_card(*at)) let_go();
        if (moved_) moved_();
      });
    }
  }
  return lock_ && lock_->hold({x, y});
}

void WaylandOverlay::let_go() {
  if (!lock_) return;
  // Until the compositor's next motion, the pointer is best known where it was shown.
  if (auto at = lock_->held()) {
    pointer_ = to_desktop(at->x, at->y);
    over_ = at;
  }
  lock_->release();
}

void WaylandOverlay::page_gone(const PetLayer& pet) {
  let_go();
  // Its last frame may have taken the whole output: give it back.
  if (!region_) {
    region_ = pet.input_region();
    if (!layered_) nudge();
    if (nets_) nets_->fold();
    apply();
  }
}

gboolean WaylandOverlay::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<WaylandOverlay*>(data);
  self->pointer_ = self->to_desktop(event->x, event->y);
  self->over_ = PointerLock::Spot{event->x, event->y};
  // A lock asked for but not granted yet must not catch the pointer over the
  // card (a compositor that grants it on keyboard focus would, at a click there).
  if (self->lock_ && !self->lock_->held() && self->near_card({event->x, event->y})) self->lock_->release();
  if (self->moved_) self->moved_();
  return FALSE;
}

gboolean WaylandOverlay::on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<WaylandOverlay*>(data);
  // Crossings between the overlay's own windows say nothing.
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  if (event->type == GDK_LEAVE_NOTIFY)
    self->over_.reset();
  else
    self->over_ = PointerLock::Spot{event->x, event->y};
  return FALSE;
}

void WaylandOverlay::on_realize(GtkWidget*, gpointer data) { static_cast<WaylandOverlay*>(data)->apply(); }

gboolean WaylandOverlay::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WaylandOverlay*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    ++self->buttons_;
    if (self->card_ && !self->card_pressed_ && self->near_card({event->x, event->y})) {
      self->card_pressed_ = true;
      self->keyboard_ = true;
      self->apply();
      if (self->card_keyboard_) self->card_keyboard_(true);
    }
  } else if (event->type == GDK_BUTTON_RELEASE) {
    self->buttons_ = std::max(0, self->buttons_ - 1);
    if (!self->buttons_ && self->focused_ && !self->keyboard_) self->give_back_later();
  }
  return FALSE;
}

gboolean WaylandOverlay::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  static_cast<WaylandOverlay*>(data)->focused_ = event->in;
  return FALSE;
}

// KWin 5.27 makes any layer surface it is clicked on the active window,
// whatever its keyboard mode, and gives the focus on only when the active
// window goes away: a surface that did not ask for the keyboard goes and
// comes back once the press is over.
void WaylandOverlay::give_back_later() {
  if (!give_back_) give_back_ = g_idle_add(on_give_back, this);
}

gboolean WaylandOverlay::on_give_back(gpointer data) {
  auto* self = static_cast<WaylandOverlay*>(data);
  self->give_back_ = 0;
  if (!self->focused_ || self->keyboard_ || self->buttons_) return G_SOURCE_REMOVE;
  // A lock belongs to the surface that goes.
  self->let_go();
  self->lock_.reset();
  self->lock_tried_ = false;
  self->focused_ = false;
  if (self->pet_surface_) self->pet_surface_->forget();
  gtk_widget_hide(GTK_WIDGET(self->window_));
  gtk_widget_show(GTK_WIDGET(self->window_));
  self->apply();
  return G_SOURCE_REMOVE;
}

}  // namespace nappity::shell
