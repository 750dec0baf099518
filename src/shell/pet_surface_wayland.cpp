#include "shell/pet_surface_wayland.hpp"

#include <gdk/gdkwayland.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/cairo_ptr.hpp"

namespace nappity::shell {

namespace {

// Antialiasing reaches a pixel past the page's box; one more for rounding.
constexpr int kMargin = 2;
// Buffer sizes step by this much, so that a pet changing its pose mostly
// keeps the buffers it has.
constexpr int kSizeStep = 64;

int step_up(int n) { return (n + kSizeStep - 1) / kSizeStep * kSizeStep; }

}  // namespace

const wl_registry_listener kPetRegistry = {&PetSurface::on_global, &PetSurface::on_global_remove};
const wl_buffer_listener kPetBuffer = {&PetSurface::on_release};

std::unique_ptr<PetSurface> PetSurface::create(GtkWindow* window) {
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return nullptr;
  std::unique_ptr<PetSurface> pet(new PetSurface(window));
  if (!pet->bind()) return nullptr;
  return pet;
}

PetSurface::PetSurface(GtkWindow* window)
    : window_(window), unmap_(window, "unmap", G_CALLBACK(on_unmap), this) {}

bool PetSurface::bind() {
  wl_display* wl = gdk_wayland_display_get_wl_display(gtk_widget_get_display(GTK_WIDGET(window_)));
  // The globals are listed on a queue of our own, so the round trip
  // dispatches none of the toolkit's events in the middle of its work.
  wl_event_queue* queue = wl_display_create_queue(wl);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(wl));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  wl_registry_add_listener(registry, &kPetRegistry, this);
  const bool listed = wl_display_roundtrip_queue(wl, queue) >= 0;
  wl_registry_destroy(registry);
  // What these make (buffers and their release) goes with the toolkit's events.
  if (shm_) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm_), nullptr);
  if (subcompositor_) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(subcompositor_), nullptr);
  wl_event_queue_destroy(queue);
  return listed && shm_ && subcompositor_ && !kwin_;
}

PetSurface::~PetSurface() {
  forget();
  if (shm_) wl_shm_destroy(shm_);
  if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
  // The window may be on its way out: the display is the one it was on.
  wl_display_flush(gdk_wayland_display_get_wl_display(gdk_display_get_default()));
}

void PetSurface::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* self = static_cast<PetSurface*>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_)
    self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !self->subcompositor_)
    self->subcompositor_ =
        static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  // KWin's own window shadows: KWin 5.27 now and then stopped answering every
  // client once the overlay carried a subsurface (after a press had the
  // overlay hide and show to hand the focus back). There GTK goes on drawing.
  else if (std::strcmp(interface, "org_kde_kwin_shadow_manager") == 0)
    self->kwin_ = true;
}

void PetSurface::on_global_remove(void*, wl_registry*, uint32_t) {}

void PetSurface::on_release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }

// A layer surface may be committed to only once the compositor configured it,
// which GTK waits for before its first paint: the surface counts from the
// first paint after the window is shown.
wl_surface* PetSurface::parent() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return nullptr;
  if (shown_) return gdk_wayland_window_get_wl_surface(gdk_window);
  if (!awaiting_paint_) {
    awaiting_paint_ = true;
    GdkFrameClock* clock = gdk_window_get_frame_clock(gdk_window);
    after_paint_ = SignalConnection(clock, "after-paint", G_CALLBACK(on_after_paint), this);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
  }
  return nullptr;
}

void PetSurface::on_after_paint(GdkFrameClock*, gpointer data) {
  auto* self = static_cast<PetSurface*>(data);
  self->after_paint_.disconnect();
  self->awaiting_paint_ = false;
  self->shown_ = true;
  if (self->ready_) self->ready_();
}

void PetSurface::on_unmap(GtkWidget*, gpointer data) { static_cast<PetSurface*>(data)->forget(); }

void PetSurface::forget() {
  after_paint_.disconnect();
  awaiting_paint_ = false;
  shown_ = false;
  if (subsurface_) wl_subsurface_destroy(subsurface_);
  if (surface_) wl_surface_destroy(surface_);
  subsurface_ = nullptr;
  surface_ = nullptr;
  parent_ = nullptr;
  for (auto& b : buffers_) drop(*b);
  buffers_.clear();
}

bool PetSurface::show(const petdraw::Frame& frame, petdraw::Painter& painter) {
  wl_surface* parent = this->parent();
  if (!parent) return false;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  wl_compositor* compositor = gdk_wayland_display_get_wl_compositor(display);
  if (parent != parent_) {
    if (subsurface_) wl_subsurface_destroy(subsurface_);
    if (surface_) wl_surface_destroy(surface_);
    surface_ = wl_compositor_create_surface(compositor);
    subsurface_ = wl_subcompositor_get_subsurface(subcompositor_, surface_, parent);
    // Beneath the page's card, and never in the way of the pointer: clicks on
    // the pet go to the overlay's surface as before.
    wl_subsurface_place_below(subsurface_, parent);
    wl_region* none = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    parent_ = parent;
  }

  // The box within the window: a page's box may lie partly (or far) outside it.
  const GdkRectangle window{0, 0, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window)};
  GdkRectangle r{};
  bool shown = false;
  if (frame.box) {
    const auto& b = *frame.box;
    const int x0 = static_cast<int>(std::floor(b.x)) - kMargin, y0 = static_cast<int>(std::floor(b.y)) - kMargin;
    const GdkRectangle box{x0, y0, static_cast<int>(std::ceil(b.x + b.w)) + kMargin - x0,
                           static_cast<int>(std::ceil(b.y + b.h)) + kMargin - y0};
    shown = gdk_rectangle_intersect(&box, &window, &r);
  }
  Buffer* buffer = nullptr;
  const int scale = std::max(1, gdk_window_get_scale_factor(gdk_window));
  if (shown) {
    const int w = step_up(r.width), h = step_up(r.height);
    buffer = this->buffer(w * scale, h * scale);
    if (!buffer) return false;
    const CairoSurfacePtr target(cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer->data),
                                                                     CAIRO_FORMAT_ARGB32, buffer->width,
                                                                     buffer->height, buffer->width * 4));
    cairo_surface_set_device_scale(target.get(), scale, scale);
    {
      const CairoContextPtr cr(cairo_create(target.get()));
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr.get());
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
      cairo_translate(cr.get(), -r.x, -r.y);
      // Nothing lands outside the box, as on the window.
      cairo_rectangle(cr.get(), r.x, r.y, r.width, r.height);
      cairo_clip(cr.get());
      painter.replay(cr.get(), frame.list);
    }
    cairo_surface_flush(target.get());
    wl_surface_set_buffer_scale(surface_, scale);
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    wl_surface_damage(surface_, 0, 0, w, h);
    buffer->busy = true;
    wl_subsurface_set_position(subsurface_, r.x, r.y);
  } else {
    // No pet to show: the surface is unmapped until there is one.
    wl_surface_attach(surface_, nullptr, 0, 0);
  }
  wl_surface_commit(surface_);
  // The subsurface's picture and place take effect together with this.
  wl_surface_commit(parent);
  wl_display_flush(gdk_wayland_display_get_wl_display(display));
  return true;
}

bool PetSurface::set_input(const cairo_region_t* region) {
  wl_surface* parent = this->parent();
  if (!parent) return false;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!region) {
    wl_surface_set_input_region(parent, nullptr);
  } else {
    wl_region* input = wl_compositor_create_region(gdk_wayland_display_get_wl_compositor(display));
    for (int i = 0, n = cairo_region_num_rectangles(region); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      wl_region_add(input, r.x, r.y, r.width, r.height);
    }
    wl_surface_set_input_region(parent, input);
    wl_region_destroy(input);
  }
  wl_surface_commit(parent);
  wl_display_flush(gdk_wayland_display_get_wl_display(display));
  return true;
}

PetSurface::Buffer* PetSurface::buffer(int width, int height) {
  for (auto& b : buffers_)
    if (!b->busy && b->width == width && b->height == height) return b.get();
  // Free buffers are of another size, of no more use; busy ones wait for their release.
  std::erase_if(buffers_, [](const std::unique_ptr<Buffer>& b) {
    if (b->busy) return false;
    drop(*b);
    return true;
  });
  const int stride = width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("nappity-pet", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* data = ftruncate(fd, static_cast<off_t>(size)) == 0
                   ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                   : MAP_FAILED;
  if (data == MAP_FAILED) {
    close(fd);
    std::fprintf(stderr, "nappity: no memory for the pet's picture (%d x %d)\n", width, height);
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(size));
  auto b = std::make_unique<Buffer>();
  b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  b->data = data;
  b->width = width;
  b->height = height;
  wl_buffer_add_listener(b->buffer, &kPetBuffer, b.get());
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

void PetSurface::drop(Buffer& b) {
  if (b.buffer) wl_buffer_destroy(b.buffer);
  if (b.data) munmap(b.data, static_cast<std::size_t>(b.width) * 4 * static_cast<std::size_t>(b.height));
  b.buffer = nullptr;
  b.data = nullptr;
}

}  // namespace nappity::shell
