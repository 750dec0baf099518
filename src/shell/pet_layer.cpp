#include "shell/pet_layer.hpp"

#include <algorithm>
#include <cmath>

#include "common/cairo_ptr.hpp"

namespace nappity::shell {

namespace {

// Antialiasing reaches a pixel past the page's box; one more for rounding.
constexpr int kMargin = 2;
// Without a compositing manager a pixel is either shown or not: the pet's
// soft edge is cut where it is more than half covered.
constexpr int kShapeAlpha = 128;

GdkRectangle device_box(const petdraw::Box& b) {
  const int x0 = static_cast<int>(std::floor(b.x)) - kMargin, y0 = static_cast<int>(std::floor(b.y)) - kMargin;
  const int x1 = static_cast<int>(std::ceil(b.x + b.w)) + kMargin, y1 = static_cast<int>(std::ceil(b.y + b.h)) + kMargin;
  return {x0, y0, x1 - x0, y1 - y0};
}

cairo_rectangle_int_t card_rect(const petdraw::Box& c) {
  const int x0 = static_cast<int>(std::floor(c.x)), y0 = static_cast<int>(std::floor(c.y));
  return {x0, y0, static_cast<int>(std::ceil(c.x + c.w)) - x0, static_cast<int>(std::ceil(c.y + c.h)) - y0};
}

}  // namespace

PetLayer::PetLayer(GtkWindow* window, GtkWidget* area)
    : window_(window),
      area_(area),
      screen_(gtk_widget_get_screen(GTK_WIDGET(window))),
      painter_(petdraw::pageset_loader),
      draw_(area_, "draw", G_CALLBACK(on_draw), this),
      realize_(window_, "realize", G_CALLBACK(on_realize), this),
      composited_changed_(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this) {}

PetLayer::~PetLayer() {
  if (later_timer_) g_source_remove(later_timer_);
}

Status PetLayer::set_frame(petdraw::Frame frame) {
  if (auto ok = painter_.check(frame.list); !ok) return Status::fail("frame refused: " + ok.error());
  for (const auto& later : frame.then)
    if (auto ok = painter_.check(later.list); !ok) return Status::fail("frame refused: " + ok.error());
  // A new frame replaces whatever the last one still had to show.
  later_.clear();
  // A loop of one picture is that picture, shown once.
  loop_ms_ = frame.then.empty() ? 0 : frame.loop_ms;
  if (loop_ms_ > 0) later_.push_back({0, frame.box, frame.list});
  later_.insert(later_.end(), std::make_move_iterator(frame.then.begin()), std::make_move_iterator(frame.then.end()));
  frame.then.clear();
  next_later_ = loop_ms_ > 0 ? 1 : 0;
  later_from_us_ = g_get_monotonic_time();
  show(std::move(frame));
  schedule_later();
  return Status::ok({});
}

void PetLayer::schedule_later() {
  if (later_timer_) g_source_remove(later_timer_);
  later_timer_ = 0;
  if (next_later_ >= later_.size()) {
    if (loop_ms_ <= 0 || later_.empty()) return;
    next_later_ = 0;
    later_from_us_ += gint64{loop_ms_} * 1000;
    // After a stall (a suspended machine) the loop starts again from now rather than racing through the time missed.
    if (const gint64 now = g_get_monotonic_time(); later_from_us_ < now - gint64{loop_ms_} * 1000) later_from_us_ = now;
  }
  const gint64 due_us = later_from_us_ + gint64{later_[next_later_].in_ms} * 1000 - g_get_monotonic_time();
  later_timer_ = g_timeout_add(static_cast<guint>(std::max<gint64>(0, (due_us + 999) / 1000)), on_later, this);
}

gboolean PetLayer::on_later(gpointer data) {
  auto* self = static_cast<PetLayer*>(data);
  self->later_timer_ = 0;
  if (self->next_later_ >= self->later_.size()) return G_SOURCE_REMOVE;
  petdraw::Later& later = self->later_[self->next_later_++];
  petdraw::Frame frame;
  frame.box = later.box;
  frame.card = self->frame_.card;
  frame.reach = self->frame_.reach;
  // A loop shows its pictures again; others are shown once.
  frame.list = self->loop_ms_ > 0 ? later.list : std::move(later.list);
  self->show(std::move(frame));
  self->schedule_later();
  if (self->later_shown_) self->later_shown_();
  return G_SOURCE_REMOVE;
}

void PetLayer::show(petdraw::Frame frame) {
  // Only what the old and the new frame cover changes on screen.
  const Region dirty(cairo_region_create());
  for (const auto& box : {frame_.box, frame.box}) {
    if (!box) continue;
    const GdkRectangle r = device_box(*box);
    cairo_region_union_rectangle(dirty.get(), &r);
  }
  frame_ = std::move(frame);
  used_ = true;
  if (drawer_) {
    drawer_(frame_, painter_);
  } else if (!cairo_region_is_empty(dirty.get())) {
    cairo_rectangle_int_t r;
    cairo_region_get_extents(dirty.get(), &r);
    gtk_widget_queue_draw_area(area_, r.x, r.y, r.width, r.height);
  }
  if (shaped_ || !gdk_screen_is_composited(screen_)) apply_shape();
}

gboolean PetLayer::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PetLayer*>(data);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  if (!self->frame_.box || self->drawer_) return FALSE;
  // Nothing lands outside the box: what is drawn is always cleared by the next frame.
  const GdkRectangle r = device_box(*self->frame_.box);
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  self->painter_.replay(cr, self->frame_.list);
  cairo_restore(cr);
  return FALSE;
}

void PetLayer::draw_with(Drawer draw) { drawer_ = std::move(draw); }

void PetLayer::redraw() {
  if (drawer_)
    drawer_(frame_, painter_);
  else
    gtk_widget_queue_draw(area_);
}

Region PetLayer::shape_region() {
  // Until the page sends its first frame it may be drawing the pet itself.
  if (!used_ || gdk_screen_is_composited(screen_)) return nullptr;
  Region region(cairo_region_create());
  if (frame_.box) {
    const GdkRectangle r = device_box(*frame_.box);
    const CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, r.width), std::max(1, r.height)));
    {
      const CairoContextPtr cr(cairo_create(mask.get()));
      cairo_translate(cr.get(), -r.x, -r.y);
      painter_.replay(cr.get(), frame_.list);
    }
    cairo_surface_flush(mask.get());
    const unsigned char* data = cairo_image_surface_get_data(mask.get());
    const int stride = cairo_image_surface_get_stride(mask.get());
    const int w = cairo_image_surface_get_width(mask.get()), h = cairo_image_surface_get_height(mask.get());
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = data + y * stride;
      for (int x = 0; x < w;) {
        if (row[x] < kShapeAlpha) {
          ++x;
          continue;
        }
        const int start = x;
        while (x < w && row[x] >= kShapeAlpha) ++x;
        const cairo_rectangle_int_t run{r.x + start, r.y + y, x - start, 1};
        cairo_region_union_rectangle(region.get(), &run);
      }
    }
  }
  if (frame_.card) {
    const cairo_rectangle_int_t card = card_rect(*frame_.card);
    cairo_region_union_rectangle(region.get(), &card);
  }
  return region;
}

Region PetLayer::input_region() const {
  Region region(cairo_region_create());
  if (frame_.box) {
    const GdkRectangle r = device_box(*frame_.box);
    cairo_region_union_rectangle(region.get(), &r);
  }
  if (frame_.card) {
    const cairo_rectangle_int_t card = card_rect(*frame_.card);
    cairo_region_union_rectangle(region.get(), &card);
  }
  return region;
}

void PetLayer::apply_shape() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return;
  Region region = shape_region();
  // A window without a shape is whole again once a compositing manager blends it.
  gdk_window_shape_combine_region(gdk_window, region.get(), 0, 0);
  shaped_ = region != nullptr;
  if (region) {
    // What the shape newly uncovers was never drawn on screen (X dropped it),
    // and no expose brings the page's part of it back: draw it again.
    const Region grown(cairo_region_copy(region.get()));
    if (last_shape_) cairo_region_subtract(grown.get(), last_shape_.get());
    if (!cairo_region_is_empty(grown.get())) gtk_widget_queue_draw_region(GTK_WIDGET(window_), grown.get());
  }
  last_shape_ = std::move(region);
}

void PetLayer::on_composited_changed(GdkScreen*, gpointer data) { static_cast<PetLayer*>(data)->apply_shape(); }

void PetLayer::on_realize(GtkWidget*, gpointer data) { static_cast<PetLayer*>(data)->apply_shape(); }

}  // namespace nappity::shell
