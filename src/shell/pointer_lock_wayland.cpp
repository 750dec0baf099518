/*
 * Holds the pointer through a compositor lock while at_ keeps the place where the pointer is
 * shown. create() binds the two protocol globals, the first successful hold() requests the lock,
 * and the compositor's answer comes later through on_locked. So locked_ follows the compositor's
 * events rather than the request, and show() is the one place that changes it. While locked,
 * hold() and on_relative move at_ and then send the position hint and queue a redraw, which
 * on_draw answers by painting the arrow. release() ends the lock, and a later hold() may ask for a
 * new one.
 */
#include "shell/pointer_lock_wayland.hpp"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "relative-pointer-unstable-v1-client-protocol.h"

namespace nappity::shell {

namespace {

// Drawn when the theme has no arrow to give: the classic shape, 12 × 19.
void draw_plain_arrow(cairo_t* cr, double x, double y) {
  // Corner points relative to the tip, which is at (0, 0), so the plain arrow needs no hotspot
  // offset.
  static constexpr double kShape[][2] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}};
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // The half-pixel shift centres the one-pixel outline on a pixel: at a whole x of 10 the left
  // edge runs along 10.5 and covers 10 to 11.
  cairo_move_to(cr, kShape[0][0] + 0.5, kShape[0][1] + 0.5);
  for (const auto& p : kShape) cairo_line_to(cr, p[0] + 0.5, p[1] + 0.5);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Keeps the path after filling, so that the stroke below can outline the same shape.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Bounds for the redraw area. The points reach 11 × 19; the half-pixel shift and half the
// outline's width make that 12 × 20, and one more pixel is left each way.
constexpr int kPlainArrowW = 13, kPlainArrowH = 21;

}  // namespace

// The library keeps only a pointer to a listener table, so these have to outlive the proxies using
// them. The entries must stand in the protocol's event order.
const wl_registry_listener kRegistry = {&PointerLock::on_global, &PointerLock::on_global_remove};
const zwp_locked_pointer_v1_listener kLock = {&PointerLock::on_locked, &PointerLock::on_unlocked};
const zwp_relative_pointer_v1_listener kRelative = {&PointerLock::on_relative};

// When bind() fails halfway, the destructor frees whatever was bound so far, which is why it tests
// each pointer.
std::unique_ptr<PointerLock> PointerLock::create(GtkWindow* window, GtkWidget* layer) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
  std::unique_ptr<PointerLock> lock(new PointerLock(window, layer));
  if (!lock->bind()) return nullptr;
  return lock;
}

// Both widgets are kept as plain pointers without a reference. The window must outlive this
// object, because the destructor still asks it for its display.
PointerLock::PointerLock(GtkWindow* window, GtkWidget* layer) : window_(window), layer_(layer) {}

bool PointerLock::bind() {
  wl_display* wl = gdk_wayland_display_get_wl_display(gtk_widget_get_display(GTK_WIDGET(window_)));
  // The globals are listed on a queue of our own, so the round trip
  // dispatches none of the toolkit's events in the middle of its work.
  queue_ = wl_display_create_queue(wl);
  // The wrapper carries our queue without changing the queue of the toolkit's own display object.
  // The registry made from it is on our queue from the start, so none of its events can land
  // elsewhere.
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(wl));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
  registry_ = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The compositor announces its globals before it answers the round trip, so on_global has run
  // for each of them when this returns. A negative result means the connection failed.
  const bool listed = wl_display_roundtrip_queue(wl, queue_) >= 0;
  wl_registry_destroy(registry_);
  // Cleared so that the destructor does not destroy the registry a second time.
  registry_ = nullptr;
  if (!listed || !constraints_ || !relative_manager_) return false;
  // The lock's and the motion's events come with the toolkit's own.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(constraints_), nullptr);
  // Null stands for the display's default queue. Objects made from these two managers inherit
  // their queue, so both must be moved before hold() creates the lock and the relative pointer.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(relative_manager_), nullptr);
  // Connected after the layer's own drawing, so the arrow ends up on top of it.
  draw_ = SignalConnection(layer_, "draw", G_CALLBACK(on_draw), this, G_CONNECT_AFTER);
  return true;
}

// The lock goes before the managers, and the queue goes after the objects that were made on it. If
// the pointer is still locked, release() runs moved_ from here, so whatever that callback uses
// must still exist.
PointerLock::~PointerLock() {
  release();
  if (constraints_) zwp_pointer_constraints_v1_destroy(constraints_);
  if (relative_manager_) zwp_relative_pointer_manager_v1_destroy(relative_manager_);
  if (registry_) wl_registry_destroy(registry_);
  if (queue_) wl_event_queue_destroy(queue_);
  wl_display_flush(gdk_wayland_display_get_wl_display(gtk_widget_get_display(GTK_WIDGET(window_))));
}

// Runs inside bind()'s round trip. Each global is bound at version 1, whatever higher version is
// offered, and a second one of the same kind is ignored.
void PointerLock::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* self = static_cast<PointerLock*>(data);
  if (std::strcmp(interface, zwp_pointer_constraints_v1_interface.name) == 0 && !self->constraints_)
    self->constraints_ = static_cast<zwp_pointer_constraints_v1*>(
        wl_registry_bind(registry, name, &zwp_pointer_constraints_v1_interface, 1));
  else if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0 && !self->relative_manager_)
    self->relative_manager_ = static_cast<zwp_relative_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_relative_pointer_manager_v1_interface, 1));
}

void PointerLock::on_global_remove(void*, wl_registry*, uint32_t) {}

// The first call normally answers false even when all goes well, because the lock is granted by a
// later event; moved_ then tells the caller. Later calls reuse the lock and only move the held
// place.
bool PointerLock::hold(Spot at) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return false;
  const int w = gdk_window_get_width(gdk_window), h = gdk_window_get_height(gdk_window);
  // Keeps the place inside the window: with a width of 800, an x of 900 becomes 799. The inner max
  // keeps the upper bound from falling below 0, which std::clamp does not allow, and the factor
  // 1.0 makes the bounds doubles like at.x.
  at_ = {std::clamp(at.x, 0.0, std::max(0, w - 1) * 1.0), std::clamp(at.y, 0.0, std::max(0, h - 1) * 1.0)};
  if (!lock_) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
    wl_pointer* wl_ptr = pointer ? gdk_wayland_device_get_wl_pointer(pointer) : nullptr;
    if (!wl_ptr) return false;
    // Not while a button is down: a drag the page follows (a kibble from the
    // card) would stop getting motion.
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
    if (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return false;
    // Persistent: a lock the compositor lifts (another window took the focus)
    // comes back by itself while the pet still holds on.
    lock_ = zwp_pointer_constraints_v1_lock_pointer(constraints_, gdk_wayland_window_get_wl_surface(gdk_window), wl_ptr,
                                                   nullptr, ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    // Events are dispatched only once control is back in the main loop, so adding the listener
    // after the request misses none.
    zwp_locked_pointer_v1_add_listener(lock_, &kLock, this);
    relative_ = zwp_relative_pointer_manager_v1_get_relative_pointer(relative_manager_, wl_ptr);
    zwp_relative_pointer_v1_add_listener(relative_, &kRelative, this);
  }
  // Sent even before the lock is granted, so the compositor has the place as soon as the surface
  // is next committed.
  set_hint();
  if (locked_) queue_cursor_draw();
  return locked_;
}

// Does nothing without a lock object. One that was requested but not yet granted, or lifted for
// now, is destroyed too, but without running moved_.
void PointerLock::release() {
  if (!lock_) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (locked_ && gdk_window) {
    // The hint is surface state: it must be committed before the lock goes.
    set_hint();
    wl_surface_commit(gdk_wayland_window_get_wl_surface(gdk_window));
  }
  zwp_locked_pointer_v1_destroy(lock_);
  zwp_relative_pointer_v1_destroy(relative_);
  // Both are cleared before moved_ runs below, so a callback that calls hold() gets a fresh lock
  // instead of a destroyed one.
  lock_ = nullptr;
  relative_ = nullptr;
  // Sends the requests now rather than whenever the toolkit next writes to the connection.
  wl_display_flush(gdk_wayland_display_get_wl_display(gtk_widget_get_display(GTK_WIDGET(window_))));
  // A destroyed lock object delivers no more events, so on_unlocked will not come and its work is
  // done here.
  if (locked_) {
    show(false);
    if (moved_) moved_();
  }
}

std::optional<PointerLock::Spot> PointerLock::held() const {
  if (!locked_) return std::nullopt;
  return at_;
}

// The protocol takes fixed-point numbers in steps of 1/256: an x of 10.5 is sent as 2688.
void PointerLock::set_hint() {
  if (lock_) zwp_locked_pointer_v1_set_cursor_position_hint(lock_, wl_fixed_from_double(at_.x), wl_fixed_from_double(at_.y));
}

// The state changes before the callback runs, so held() already gives the place when moved_ asks
// for it.
void PointerLock::on_locked(void* data, zwp_locked_pointer_v1*) {
  auto* self = static_cast<PointerLock*>(data);
  self->show(true);
  if (self->moved_) self->moved_();
}

// The lock object and at_ are kept. If the compositor grants the persistent lock again, the arrow
// comes back at the same place.
void PointerLock::on_unlocked(void* data, zwp_locked_pointer_v1*) {
  auto* self = static_cast<PointerLock*>(data);
  self->show(false);
  if (self->moved_) self->moved_();
}

// The real cursor stays where the lock caught it: it is hidden and the arrow
// drawn at the held place instead.
void PointerLock::show(bool locked) {
  locked_ = locked;
  // Restored on locking as well as unlocking: a second lock event in a row would otherwise save
  // the blank cursor as a window's own.
  for (const auto& [w, cursor] : hidden_) gdk_window_set_cursor(w.get(), cursor.get());
  hidden_.clear();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  if (locked) {
    const auto blank = GObjectPtr<GdkCursor>::adopt(gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR));
    // The cursor shown is the one of the innermost window under the pointer
    // (the web view's, which the page sets): each up to the surface's is
    // blanked and given back its own when the lock ends.
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* under = pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
    // The pointer may be over no window of this program, or over another toplevel; then only the
    // surface's own window is blanked.
    if (!under || gdk_window_get_toplevel(under) != gdk_window) under = gdk_window;
    for (GdkWindow* w = under; w; w = w == gdk_window ? nullptr : gdk_window_get_parent(w)) {
      GdkCursor* own = gdk_window_get_cursor(w);
      // The cursor must be saved before the blank one is set, or the blank one would be put back
      // at the end.
      hidden_.emplace_back(GObjectPtr<GdkWindow>::ref(w), GObjectPtr<GdkCursor>::ref(own));
      gdk_window_set_cursor(w, blank.get());
    }
    // Loaded on the first lock and kept for later ones. If the theme gives no cursor or no image,
    // arrow_ stays empty, on_draw uses the plain shape, and the next lock tries again.
    if (!arrow_) {
      if (const auto arrow = GObjectPtr<GdkCursor>::adopt(gdk_cursor_new_from_name(display, "default")))
        arrow_.reset(gdk_cursor_get_surface(arrow.get(), &hot_x_, &hot_y_));
    }
  }
  queue_cursor_draw();
}

// Marks two areas for redraw: the one last drawn, to erase the arrow there, and the one around
// at_. When the pointer is not locked only the first is marked, and drawn_ is left empty.
void PointerLock::queue_cursor_draw() {
  if (drawn_.width > 0) gtk_widget_queue_draw_area(layer_, drawn_.x, drawn_.y, drawn_.width, drawn_.height);
  drawn_ = {};
  if (!locked_) return;
  int w = kPlainArrowW, h = kPlainArrowH;
  double hx = 0, hy = 0;
  if (arrow_) {
    double sx = 1, sy = 1;
    // Image pixels become logical ones, rounded up: a 48-pixel image at device scale 2 takes 24.
    cairo_surface_get_device_scale(arrow_.get(), &sx, &sy);
    w = static_cast<int>(std::ceil(cairo_image_surface_get_width(arrow_.get()) / sx));
    h = static_cast<int>(std::ceil(cairo_image_surface_get_height(arrow_.get()) / sy));
    hx = hot_x_;
    hy = hot_y_;
  }
  // Rounding down plus a one-pixel margin covers fractional places. With at_.x 100.6, a hotspot of
  // 4 and a width of 24, the arrow spans 96.6 to 120.6 and the area 95 to 121.
  drawn_ = {static_cast<int>(std::floor(at_.x - hx)) - 1, static_cast<int>(std::floor(at_.y - hy)) - 1, w + 2, h + 2};
  gtk_widget_queue_draw_area(layer_, drawn_.x, drawn_.y, drawn_.width, drawn_.height);
}

void PointerLock::on_relative(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, int32_t dx, int32_t dy,
                              int32_t, int32_t) {
  auto* self = static_cast<PointerLock*>(data);
  // Relative motion is reported from the moment the object exists, also while the lock is pending
  // or lifted; at_ must not drift then.
  if (!self->locked_) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_));
  if (!gdk_window) return;
  // The accelerated motion: what the real pointer would have done.
  const double w = gdk_window_get_width(gdk_window), h = gdk_window_get_height(gdk_window);
  // The clamped value is what gets stored, so pushing against an edge builds up no distance: in a
  // width of 800, 799 + 50 stays 799 and a following -10 gives 789 at once.
  self->at_.x = std::clamp(self->at_.x + wl_fixed_to_double(dx), 0.0, std::max(0.0, w - 1));
  self->at_.y = std::clamp(self->at_.y + wl_fixed_to_double(dy), 0.0, std::max(0.0, h - 1));
  self->set_hint();
  self->queue_cursor_draw();
  if (self->moved_) self->moved_();
}

gboolean PointerLock::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PointerLock*>(data);
  if (!self->locked_) return FALSE;
  if (self->arrow_) {
    // Subtracting the hotspot puts the arrow's active point, not the image's corner, on the held
    // place.
    cairo_set_source_surface(cr, self->arrow_.get(), self->at_.x - self->hot_x_, self->at_.y - self->hot_y_);
    cairo_paint(cr);
  } else {
    draw_plain_arrow(cr, self->at_.x, self->at_.y);
  }
  return FALSE;
}

}  // namespace nappity::shell
