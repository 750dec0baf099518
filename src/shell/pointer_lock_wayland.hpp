#pragma once
// Strict mode's hold on the pointer where no protocol lets a program move it
// (Wayland without GNOME's companion): the pointer is locked to the overlay
// (zwp_pointer_constraints_v1), the user's motion still comes as relative
// moves (zwp_relative_pointer_v1), the real cursor is hidden and one is drawn
// where the pet holds it; when the lock ends, the position hint asks the
// compositor to show the real pointer there (mutter does).

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/cairo_ptr.hpp"
#include "common/gobject.hpp"

struct wl_registry;
struct wl_event_queue;
struct zwp_pointer_constraints_v1;
struct zwp_relative_pointer_manager_v1;
struct zwp_locked_pointer_v1;
struct zwp_relative_pointer_v1;

namespace nappity::shell {

class PointerLock {
 public:
  struct Spot {
    double x = 0, y = 0;  // surface-local, logical pixels
  };

  // Null when the compositor offers no pointer lock or no relative motion.
  // `layer` lies at the surface's corner and covers it: the cursor is drawn on it.
  static std::unique_ptr<PointerLock> create(GtkWindow* window, GtkWidget* layer);
  ~PointerLock();
  PointerLock(const PointerLock&) = delete;
  PointerLock& operator=(const PointerLock&) = delete;

  // Asks for the lock (once) and puts the held cursor at `at`. Answers whether
  // the pointer is locked now, i.e. whether the cursor is shown there.
  bool hold(Spot at);
  // Lets the pointer go, hinting the compositor to show it where it was held.
  void release();
  // The held cursor, while the compositor keeps the pointer locked.
  std::optional<Spot> held() const;
  // Runs on every move of the held cursor and when the lock starts or ends.
  void on_moved(std::function<void()> moved) { moved_ = std::move(moved); }

  // The protocol's listeners.
  static void on_global(void* self, wl_registry*, uint32_t name, const char* interface, uint32_t version);
  static void on_global_remove(void*, wl_registry*, uint32_t);
  static void on_locked(void* self, zwp_locked_pointer_v1*);
  static void on_unlocked(void* self, zwp_locked_pointer_v1*);
  static void on_relative(void* self, zwp_relative_pointer_v1*, uint32_t, uint32_t, int32_t dx, int32_t dy, int32_t,
                          int32_t);

 private:
  PointerLock(GtkWindow* window, GtkWidget* layer);
  bool bind();
  void show(bool locked);
  void queue_cursor_draw();
  void set_hint();
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);

  GtkWindow* window_;
  GtkWidget* layer_;
  wl_event_queue* queue_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwp_pointer_constraints_v1* constraints_ = nullptr;
  zwp_relative_pointer_manager_v1* relative_manager_ = nullptr;
  zwp_locked_pointer_v1* lock_ = nullptr;
  zwp_relative_pointer_v1* relative_ = nullptr;
  bool locked_ = false;
  Spot at_;
  // The theme's arrow, drawn in place of the hidden real cursor.
  CairoSurfacePtr arrow_;
  double hot_x_ = 0, hot_y_ = 0;
  GdkRectangle drawn_{};  // where the arrow was last drawn, empty when hidden
  // The windows whose cursor is blanked while locked, each with its own.
  std::vector<std::pair<GObjectPtr<GdkWindow>, GObjectPtr<GdkCursor>>> hidden_;
  std::function<void()> moved_;
  // Last, so the handler is gone before anything it uses.
  SignalConnection draw_;
};

}  // namespace nappity::shell
