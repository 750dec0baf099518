#pragma once
// What differs between an X11 and a Wayland desktop, behind one small interface chosen once
// at start from the display GDK opened. The rest of the shell never asks which it is.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell_api.hpp"
#include "common/result.hpp"
#include "shell/pet_layer.hpp"

namespace nappity::shell {

// One of our windows as the desktop sees it.
class WindowSurface {
 public:
  virtual ~WindowSurface() = default;

  // The desktop sizes the window itself (a layer surface): a size of ours does not apply.
  virtual bool sized_by_desktop() const { return false; }
  // Puts the window's corner at `p`, in physical desktop pixels.
  virtual void move(app::Point p) = 0;
  // Lets every click through the window to what lies below, or no longer.
  virtual Status let_clicks_through(bool through) = 0;
  // Puts the pointer at (x, y), logical pixels in the window.
  virtual Status put_pointer(double x, double y) = 0;
  // The window was mapped (a window manager may have framed it).
  virtual void mapped() {}
  // The window comes back from minimized: asked once more where the request may be skipped.
  virtual void restore() {}
  // A timestamp the window manager takes as the user's, for a focus request.
  virtual guint32 focus_time() const { return GDK_CURRENT_TIME; }

  // The overlay's pet layer, whose frames the surface may draw elsewhere.
  virtual void draw_pet(PetLayer&) {}
  // The pet's frame in force changed (a new one, or a later picture of it).
  virtual void frame_shown(const PetLayer&) {}
  // The page died: whatever its last frame held goes with it.
  virtual void page_gone(const PetLayer&) {}
  // Whether the desktop may cover the window, and the pet's card with it.
  virtual bool card_may_be_covered() const { return false; }

  // Reports of pointer motion, at most once per `interval_ms`, to `moved`. Answers whether
  // they come at all, so that a slow period can rely on them.
  virtual bool watch_pointer(int interval_ms, std::function<void()> moved) = 0;
  // Before a read of the pointer: the next motion is reported again.
  virtual void rearm_pointer_watch() {}
  // Where the pointer is over this window, in physical desktop pixels, when only the window
  // sees it.
  virtual std::optional<app::Point> pointer() const { return std::nullopt; }
  // The window was destroyed.
  virtual void closed() {}
};

class DisplayServer {
 public:
  virtual ~DisplayServer() = default;
  // For GDK's display, once it is open. `overlay_title` names the overlay to the desktop.
  static std::unique_ptr<DisplayServer> open(const std::string& overlay_title);

  // Whether a window with the pet layer is placed and sized through its surface, so that
  // the window's own size must not be pinned.
  virtual bool overlay_places_itself() const = 0;
  // The surface of a new window, before it is realized. `pet_layer` is the overlay's layer
  // beneath its `view`, null for other windows.
  virtual std::unique_ptr<WindowSurface> surface(GtkWindow* window, GtkWidget* view, GtkWidget* pet_layer) = 0;
  // The pointer, in physical desktop pixels; `overlay` is the overlay's surface, if any.
  virtual Result<app::Point> pointer(const WindowSurface* overlay) const = 0;
};

// Equal minimum and maximum sizes: what keeps a window we size from being sized by its page.
void pin_size(GtkWindow* window, int width, int height);
// GDK's scale for the whole screen, as X11 has one.
int screen_scale();

// An ordinary toplevel, as both desktops handle it: GTK moves it and shapes its input.
class ToplevelSurface : public WindowSurface {
 public:
  explicit ToplevelSurface(GtkWindow* window) : window_(window) {}
  void move(app::Point p) override;
  Status let_clicks_through(bool through) override;
  void mapped() override;

 protected:
  GtkWindow* window_;

 private:
  void apply_input_shape();
  // Whether the page lets clicks through, once it said.
  std::optional<bool> through_;
};

// The two desktops; `DisplayServer::open` chooses one.
std::unique_ptr<DisplayServer> x11_display();
std::unique_ptr<DisplayServer> wayland_display(const std::string& overlay_title);

}  // namespace nappity::shell
