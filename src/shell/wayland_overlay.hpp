#pragma once
// The overlay on a Wayland desktop. A Wayland client cannot see the pointer
// outside its own surfaces, place itself or stay above others on its own,
// and the compositor ignores XWayland input shapes for native windows: the
// overlay is a layer-shell surface where the compositor offers one, else an
// ordinary window, and in both cases takes input only where the pet and the
// card are, or everywhere while the pet is after the pointer.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/shell_api.hpp"
#include "common/gobject.hpp"
#include "shell/pet_layer.hpp"
#include "shell/pet_surface_wayland.hpp"
#include "shell/pointer_nets.hpp"
#include "shell/pointer_lock_wayland.hpp"

namespace nappity::shell {

class WaylandOverlay {
 public:
  // Before `window` is realized; `view` covers it, above the pet `layer`.
  WaylandOverlay(GtkWindow* window, GtkWidget* view, GtkWidget* layer);
  ~WaylandOverlay();
  WaylandOverlay(const WaylandOverlay&) = delete;
  WaylandOverlay& operator=(const WaylandOverlay&) = delete;

  // A layer-shell surface: the compositor sizes and places it.
  bool layered() const { return layered_; }
  // A layer surface draws the pet's frames on a surface of the pet's size.
  void draw_pet(PetLayer& pet);
  // The input region and keyboard follow the frame in force.
  void update(const PetLayer& pet);
  // The pointer's last position over the overlay, in physical desktop pixels;
  // once it leaves, the last place stays the best guess.
  std::optional<app::Point> pointer() const;
  // Runs `moved` on every pointer motion over the overlay.
  void on_moved(std::function<void()> moved) { moved_ = std::move(moved); }
  // Runs `keyboard(true)` when the user presses into the card, the one part
  // that takes the keyboard, and `keyboard(false)` when the card goes.
  void on_card_keyboard(std::function<void(bool)> keyboard) { card_keyboard_ = std::move(keyboard); }
  // Puts a layer surface on the output holding `p` (physical pixels).
  void place(app::Point p);
  // Strict mode: holds the pointer at (x, y) (logical pixels in the overlay)
  // while the pet hangs on it, away from the card. Answers whether the
  // pointer is held there; never outside a reminder.
  bool hold_pointer(double x, double y);
  // The page is gone: it holds nothing any more.
  void page_gone(const PetLayer& pet);

 private:
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_give_back(gpointer self);
  void give_back_later();
  static void on_after_paint(GdkFrameClock*, gpointer self);
  void apply();
  void nudge();
  // The output the overlay is on, once known.
  GdkMonitor* monitor() const;
  app::Point to_desktop(double x, double y) const;
  bool near_card(PointerLock::Spot at) const;
  void let_go();

  GtkWindow* window_;
  GtkWidget* view_;
  bool layered_ = false;
  // Null: the whole surface. An ordinary window starts so: GTK shows it
  // taking input everywhere, and mutter may give it the pointer then.
  Region region_;
  bool keyboard_ = false;
  // Layer surface: the user pressed inside the card shown now, so the keyboard may come.
  bool card_pressed_ = false;
  // Layer surface: the compositor gave it the keyboard focus, and buttons held on it.
  bool focused_ = false;
  int buttons_ = 0;
  guint give_back_ = 0;
  std::optional<app::Point> pointer_;
  // The same in the surface (logical pixels), while the pointer is over it.
  std::optional<PointerLock::Spot> over_;
  // An ordinary window shrunk by a pixel for one frame, and its real height.
  enum class Nudge { none, shrinking, growing };
  Nudge nudge_ = Nudge::none;
  SignalConnection after_paint_;
  int full_height_ = 0;
  std::function<void()> moved_;
  std::function<void(bool)> card_keyboard_;
  // A layer surface's pointer on the other outputs while it takes the whole output.
  std::unique_ptr<PointerNets> nets_;
  GtkWidget* layer_;
  std::optional<petdraw::Box> card_;
  // Layer surface: the pet drawn on a surface of its own, and the layer it draws for.
  std::unique_ptr<PetSurface> pet_surface_;
  PetLayer* pet_ = nullptr;
  // Made at the first strict hold, held only while the pet is after the pointer.
  std::unique_ptr<PointerLock> lock_;
  bool lock_tried_ = false;
  // Last, so the handlers are gone before anything they use.
  std::vector<SignalConnection> signals_;
};

}  // namespace nappity::shell
