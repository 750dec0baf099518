#pragma once
// The pet on a surface of its own size: a Wayland subsurface beneath the
// overlay's full-output surface, drawn into small shared-memory buffers and
// moved to the pet's box with each frame. GTK would paint (and copy) the
// whole output's buffer for every picture of the pet; the compositor would
// take in all of it again. The overlay's own surface then changes only when
// the card or its input region does, and takes no new buffer for either.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/gobject.hpp"
#include "petdraw/display_list.hpp"
#include "petdraw/replay.hpp"

struct wl_buffer;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;

namespace nappity::shell {

class PetSurface {
 public:
  // Null where the display is not Wayland, offers no subsurfaces or shared
  // memory, or is KWin.
  static std::unique_ptr<PetSurface> create(GtkWindow* window);
  ~PetSurface();
  PetSurface(const PetSurface&) = delete;
  PetSurface& operator=(const PetSurface&) = delete;

  // Draws `frame` and puts it at its box, with the window's surface's commit
  // (a subsurface moves with its parent's state). Only once the window's
  // surface has been shown: false before, and `ready` runs once it has.
  bool show(const petdraw::Frame& frame, petdraw::Painter& painter);
  void on_ready(std::function<void()> ready) { ready_ = std::move(ready); }
  // The window's surface takes the pointer in `region` (logical pixels; null:
  // all of it), from now on, without GTK painting the window for it.
  bool set_input(const cairo_region_t* region);
  // Before the window's surface goes (the window is hidden): ours go first,
  // and are made anew for the next frame once it is shown again.
  void forget();

  static void on_global(void* self, wl_registry*, uint32_t name, const char* interface, uint32_t version);
  static void on_global_remove(void*, wl_registry*, uint32_t);
  static void on_release(void* buffer, wl_buffer*);

 private:
  struct Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    int width = 0, height = 0;  // device pixels
    bool busy = false;
  };

  explicit PetSurface(GtkWindow* window);
  bool bind();
  // The window's surface, once GTK has committed it since it was shown.
  wl_surface* parent();
  static void on_after_paint(GdkFrameClock*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  Buffer* buffer(int width, int height);
  static void drop(Buffer& b);

  GtkWindow* window_;
  bool shown_ = false;
  bool awaiting_paint_ = false;
  std::function<void()> ready_;
  wl_shm* shm_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;
  bool kwin_ = false;
  wl_surface* parent_ = nullptr;
  wl_surface* surface_ = nullptr;
  wl_subsurface* subsurface_ = nullptr;
  // Each buffer's address is its release listener's data.
  std::vector<std::unique_ptr<Buffer>> buffers_;
  // Last, so the handlers are gone before anything they use.
  SignalConnection after_paint_, unmap_;
};

}  // namespace nappity::shell
