#pragma once
// The overlay's pet layer: a drawing area beneath the transparent web view
// on which the page's display list is replayed with cairo. Only the union of
// the last and the new frame's box is drawn again, so the web view's
// compositor never sees the pet.

#include <vector>
#include <functional>
#include <memory>

#include <gtk/gtk.h>

#include "common/gobject.hpp"
#include "common/result.hpp"
#include "petdraw/display_list.hpp"
#include "petdraw/replay.hpp"

namespace nappity::shell {

// A cairo region of one's own; null stands for "no region" where a caller says what that means.
using Region = std::unique_ptr<cairo_region_t, FreeWith<cairo_region_destroy>>;

class PetLayer {
 public:
  // `area` lies in `window` at its top-left corner and covers it.
  PetLayer(GtkWindow* window, GtkWidget* area);
  ~PetLayer();
  PetLayer(const PetLayer&) = delete;
  PetLayer& operator=(const PetLayer&) = delete;

  // A frame whose sheets cannot be drawn is refused and the last one stays.
  // Its later pictures are shown on the layer's own timer until the next
  // frame comes, over and over for a frame that loops.
  Status set_frame(petdraw::Frame frame);

  // Called after a later picture is shown (its box is what takes input now).
  void on_later_shown(std::function<void()> shown) { later_shown_ = std::move(shown); }

  // Frames are drawn by `draw` (a surface of the pet's own) instead of on the
  // area, which then shows nothing of the pet; null draws on the area again
  // from the next frame.
  using Drawer = std::function<void(const petdraw::Frame&, petdraw::Painter&)>;
  void draw_with(Drawer draw);
  // The frame in force drawn again, where it is drawn.
  void redraw();

  // The window's bounding shape in logical pixels, when no compositing
  // manager blends it: the pet's drawn pixels and the card. Null when the
  // window needs no shape.
  Region shape_region();

  // What must take the pointer where the desktop honours only input
  // regions (Wayland): the pet's box and the card, in logical pixels.
  Region input_region() const;
  const petdraw::Frame& frame() const { return frame_; }
  // Whether a frame came: until then the page may be drawing the pet itself.
  bool used() const { return used_; }

 private:
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  void apply_shape();
  void show(petdraw::Frame frame);
  void schedule_later();
  static gboolean on_later(gpointer self);

  GtkWindow* window_;
  GtkWidget* area_;
  GdkScreen* screen_;
  petdraw::Painter painter_;
  petdraw::Frame frame_;
  Region last_shape_;
  bool shaped_ = false;
  bool used_ = false;
  // The pictures still to show, from `next_later_` on; a looping frame keeps
  // all of them, its own picture first, and starts again every `loop_ms_`.
  std::vector<petdraw::Later> later_;
  std::size_t next_later_ = 0;
  int loop_ms_ = 0;
  gint64 later_from_us_ = 0;
  guint later_timer_ = 0;
  std::function<void()> later_shown_;
  Drawer drawer_;
  // Last, so the handlers are gone before anything they use.
  SignalConnection draw_, realize_, composited_changed_;
};

}  // namespace nappity::shell
