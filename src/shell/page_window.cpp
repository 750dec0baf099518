#include "shell/page_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shell/pages.hpp"

namespace nappity::shell {

namespace {

constexpr int kCursorDefaultMs = 50;
// At most this many reloads of a page whose web process died, per minute.
constexpr std::size_t kPageRestartsPerWindow = 3;
constexpr gint64 kPageRestartWindowUs = 60'000'000;
// Periods at least this long are served from motion reports; shorter ones
// (a reminder, a pet on the move) read on every tick anyway.
constexpr int kCursorEventsFromMs = 100;
// Long enough for WebKit to take the narrower size before the old one.
constexpr guint kRefreshMs = 100;
// The card's shadow reaches this far past its box (a 32 px blur moved 12 px down).
constexpr int kCardShadow = 48;

// The card where the page draws it, with its shadow.
GdkRectangle card_area(const petdraw::Box& c) {
  const int x0 = static_cast<int>(std::floor(c.x)) - kCardShadow, y0 = static_cast<int>(std::floor(c.y)) - kCardShadow;
  const int x1 = static_cast<int>(std::ceil(c.x + c.w)) + kCardShadow;
  const int y1 = static_cast<int>(std::ceil(c.y + c.h)) + kCardShadow;
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

PageWindow::PageWindow(WindowOwner& owner, WebHost& web, DisplayServer& display, GtkApplication* app,
                       const app::WindowSpec& spec, PageChannel::Handler messages)
    : owner_(owner), web_(web), label_(spec.label), resizable_(spec.resizable), page_(spec.label, std::move(messages)) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  window_ = window;
  gtk_window_set_title(window, spec.title.c_str());
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  gtk_window_set_decorated(window, spec.decorations);
  // A window the user may not resize is still resizable for GTK, pinned by
  // equal minimum and maximum sizes: GTK sizes a non-resizable window to its
  // web view's natural size, which is the page's own size, so it could never
  // shrink again once it had covered a large monitor.
  const bool placed_by_surface = spec.pet_layer && display.overlay_places_itself();
  if (!spec.resizable && !placed_by_surface) pin_size(window, spec.width, spec.height);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  if (spec.sticky) gtk_window_stick(window);
  gtk_window_set_focus_on_map(window, spec.focus);
  gtk_window_set_default_size(window, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  WebKitWebView* view = web_.make_view(spec, page_);
  view_ = view;
  if (spec.pet_layer) {
    // The pet is drawn natively beneath the transparent page, which then
    // paints only when the card or other content changes.
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(view));
    signals_.emplace_back(overlay, "get-child-position", G_CALLBACK(on_page_position), this);
    signals_.emplace_back(GTK_WIDGET(view), "draw", G_CALLBACK(on_page_draw), this);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show(area);
    gtk_widget_show(overlay);
    pet_ = std::make_unique<PetLayer>(window, area);
    surface_ = display.surface(window, GTK_WIDGET(view), area);
    surface_->draw_pet(*pet_);
    if (placed_by_surface && !surface_->sized_by_desktop()) pin_size(window, spec.width, spec.height);
    pet_->on_later_shown([this] { surface_->frame_shown(*pet_); });
    cursor_watch(kCursorDefaultMs);
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    surface_ = display.surface(window, GTK_WIDGET(view), nullptr);
  }
  gtk_application_add_window(app, window);
  signals_.emplace_back(view, "web-process-terminated", G_CALLBACK(on_page_gone), this);
  signals_.emplace_back(widget, "destroy", G_CALLBACK(on_destroy), this);
  signals_.emplace_back(widget, "window-state-event", G_CALLBACK(on_state), this);
  signals_.emplace_back(widget, "map-event", G_CALLBACK(on_mapped), this);

  webkit_web_view_load_uri(view, page_uri(spec.page).c_str());
  gtk_widget_show(GTK_WIDGET(view));
}

PageWindow::~PageWindow() { stop(); }

void PageWindow::stop() {
  if (cursor_timer_) g_source_remove(cursor_timer_);
  if (cursor_read_) g_source_remove(cursor_read_);
  if (refresh_timer_) g_source_remove(refresh_timer_);
  cursor_timer_ = cursor_read_ = refresh_timer_ = 0;
  page_.stop();
}

void PageWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  self->stop();
  self->surface_->closed();
  self->web_.forget(self->view_);
  self->owner_.window_closed(*self);
}

void PageWindow::unminimize() {
  gtk_window_deiconify(window_);
  surface_->restore();
}

void PageWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void PageWindow::focus() {
  present_now();
  // A window manager that is still bringing a minimized window back drops
  // the focus request; it is asked again when the window is shown.
  refocus_until_us_ = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
}

void PageWindow::present_now() { gtk_window_present_with_time(window_, surface_->focus_time()); }

gboolean PageWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  const bool restored = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                        !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  if (restored && g_get_monotonic_time() < self->refocus_until_us_) {
    self->refocus_until_us_ = 0;
    self->present_now();
  }
  return FALSE;
}

gboolean PageWindow::on_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  self->surface_->mapped();
  if (g_get_monotonic_time() < self->refocus_until_us_) {
    self->refocus_until_us_ = 0;
    self->present_now();
  }
  return FALSE;
}

Status PageWindow::set_position(app::Point p) {
  surface_->move(p);
  return Status::ok({});
}

Status PageWindow::set_size(app::Size size) {
  if (surface_->sized_by_desktop()) return Status::ok({});
  const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  const int w = std::max(1, size.width / s), h = std::max(1, size.height / s);
  if (!resizable_) pin_size(window_, w, h);
  gtk_window_resize(window_, w, h);
  return Status::ok({});
}

Status PageWindow::set_ignore_cursor_events(bool ignore) { return surface_->let_clicks_through(ignore); }

Status PageWindow::set_cursor_position(double x, double y) { return surface_->put_pointer(x, y); }

Status PageWindow::pet_frame(petdraw::Frame frame) {
  if (!pet_) return Status::fail("the window " + label_ + " has no pet layer");
  const std::optional<petdraw::Box> card = pet_->frame().card;
  auto s = pet_->set_frame(std::move(frame));
  if (!s) {
    composite_page();
    return s;
  }
  if (card != pet_->frame().card) {
    if (card) refresh_page();
    redraw_card(card);
    redraw_card(pet_->frame().card);
  }
  surface_->frame_shown(*pet_);
  return s;
}

void PageWindow::cursor_watch(int interval_ms) {
  interval_ms = std::clamp(interval_ms, 16, 1000);
  // The page asking again hears where the pointer is now, moved or not.
  cursor_sent_.reset();
  cursor_ms_ = interval_ms;
  const bool reported = surface_->watch_pointer(interval_ms, [this] { read_cursor_soon(); });
  if (cursor_timer_) g_source_remove(cursor_timer_);
  if (reported && interval_ms >= kCursorEventsFromMs) {
    // A still pointer then costs one read a second. The net stays because
    // some pointers move without raw motion (absolute test and remote input).
    cursor_timer_ = g_timeout_add_seconds(1, on_cursor_tick, this);
    if (!cursor_read_) cursor_read_ = g_idle_add(on_cursor_read, this);
  } else {
    cursor_timer_ = g_timeout_add(static_cast<guint>(interval_ms), on_cursor_tick, this);
  }
}

void PageWindow::read_cursor_soon() {
  if (cursor_read_ || cursor_ms_ < kCursorEventsFromMs) return;
  // At most one read per period, the first one right away after a still spell.
  const gint64 due = cursor_read_us_ + gint64{cursor_ms_} * 1000 - g_get_monotonic_time();
  cursor_read_ = due <= 0 ? g_idle_add(on_cursor_read, this)
                          : g_timeout_add(static_cast<guint>((due + 999) / 1000), on_cursor_read, this);
}

gboolean PageWindow::on_cursor_read(gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  self->cursor_read_ = 0;
  self->cursor_read_us_ = g_get_monotonic_time();
  // Listening again before the read: a motion in between reads once more.
  if (self->cursor_ms_ >= kCursorEventsFromMs) self->surface_->rearm_pointer_watch();
  on_cursor_tick(data);
  return G_SOURCE_REMOVE;
}

gboolean PageWindow::on_cursor_tick(gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  auto p = self->owner_.cursor_position();
  if (!p) return G_SOURCE_CONTINUE;
  const app::Point now = p.value();
  if (self->cursor_sent_ && self->cursor_sent_->x == now.x && self->cursor_sent_->y == now.y) return G_SOURCE_CONTINUE;
  self->cursor_sent_ = now;
  (void)self->emit("cursor-moved", "{\"x\":" + std::to_string(now.x) + ",\"y\":" + std::to_string(now.y) + "}");
  return G_SOURCE_CONTINUE;
}

void PageWindow::redraw_card(const std::optional<petdraw::Box>& card) {
  if (!card || !view_) return;
  const GdkRectangle r = card_area(*card);
  gtk_widget_queue_draw_area(GTK_WIDGET(view_), r.x, r.y, r.width, r.height);
}

gboolean PageWindow::on_page_position(GtkOverlay* overlay, GtkWidget*, GdkRectangle* allocation, gpointer data) {
  if (!static_cast<PageWindow*>(data)->refreshing_) return FALSE;
  *allocation = {0, 0, std::max(1, gtk_widget_get_allocated_width(GTK_WIDGET(overlay)) - 1),
                 gtk_widget_get_allocated_height(GTK_WIDGET(overlay))};
  return TRUE;
}

// Drawn without compositing, WebKit blends each update over what the page
// showed before, so a see-through page keeps every pixel it once covered:
// the card would stay where it stood. It repaints the whole page into a new
// backing store when the view's size changes, so the view is a pixel
// narrower for a moment. The card only appears, jumps and goes, so this is
// rare; the page sees a resize by one pixel and back.
void PageWindow::refresh_page() {
  if (!view_) return;
  refreshing_ = true;
  gtk_widget_queue_resize(GTK_WIDGET(view_));
  if (refresh_timer_) g_source_remove(refresh_timer_);
  refresh_timer_ = g_timeout_add(
      kRefreshMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<PageWindow*>(data);
        self->refresh_timer_ = 0;
        self->refreshing_ = false;
        if (self->view_) gtk_widget_queue_resize(GTK_WIDGET(self->view_));
        return G_SOURCE_REMOVE;
      },
      this);
}

// Once the pet is on the layer, the page shows nothing but the card: the
// view is drawn only there. Drawn elsewhere it would be for nothing, and
// WebKit drops its backing store ten seconds after a paint, so the pet's
// next frame would have the web process paint the whole screen again.
gboolean PageWindow::on_page_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  if (self->pet_ && self->pet_->used() && !self->page_draws_pet_) {
    const auto& card = self->pet_->frame().card;
    if (!card) return TRUE;
    const GdkRectangle shown = card_area(*card);
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip) || !gdk_rectangle_intersect(&clip, &shown, nullptr)) return TRUE;
    cairo_rectangle(cr, shown.x, shown.y, shown.width, shown.height);
    cairo_clip(cr);
  }
  // Without compositing WebKit copies its pixels onto the window, clear ones
  // too, which would wipe out the pet beneath: blend them over it instead.
  cairo_push_group(cr);
  GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  return TRUE;
}

// A page that cannot use the layer draws the pet on its own canvas, which
// moves every frame: that needs compositing to leave no trail.
void PageWindow::composite_page() {
  if (!view_) return;
  if (!page_draws_pet_) {
    page_draws_pet_ = true;
    gtk_widget_queue_draw(GTK_WIDGET(view_));
  }
  composite_view(view_);
}

void PageWindow::on_page_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit";
  // Whatever its last frame held (the whole output, a locked pointer) goes with it.
  if (self->pet_) self->surface_->page_gone(*self->pet_);
  // A dead page is a pet gone for good: load it again, as at start. A page
  // that keeps dying is left alone instead of restarted in a loop.
  const gint64 now = g_get_monotonic_time();
  auto& restarts = self->page_restarts_us_;
  std::erase_if(restarts, [now](gint64 t) { return now - t > kPageRestartWindowUs; });
  if (restarts.size() >= kPageRestartsPerWindow) {
    std::fprintf(stderr, "nappity: the web process of the %s page %s again; not loading it again\n",
                 self->label_.c_str(), why);
    return;
  }
  restarts.push_back(now);
  std::fprintf(stderr, "nappity: the web process of the %s page %s; loading the page again\n",
               self->label_.c_str(), why);
  webkit_web_view_reload(view);
}

}  // namespace nappity::shell
