#pragma once
// One of our windows: a toplevel showing one page. The overlay has the pet's layer beneath
// its see-through page, and sends the page where the pointer is.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_api.hpp"
#include "common/gobject.hpp"
#include "common/result.hpp"
#include "shell/display.hpp"
#include "shell/pet_layer.hpp"
#include "shell/web_host.hpp"

namespace nappity::shell {

class PageWindow;

// What a window needs of the shell that holds it.
class WindowOwner {
 public:
  // Where the pointer is, in physical desktop pixels.
  virtual Result<app::Point> cursor_position() = 0;
  // The window was destroyed: the owner lets it go (which ends it).
  virtual void window_closed(PageWindow& window) = 0;

 protected:
  ~WindowOwner() = default;
};

class PageWindow {
 public:
  // Builds the window and starts loading its page; shown once `present` is called.
  PageWindow(WindowOwner& owner, WebHost& web, DisplayServer& display, GtkApplication* app,
             const app::WindowSpec& spec, PageChannel::Handler messages);
  ~PageWindow();
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const WindowSurface& surface() const { return *surface_; }
  // The overlay's pet layer; null for other windows.
  const PetLayer* pet() const { return pet_.get(); }

  void unminimize();
  void show();
  void focus();
  Status set_position(app::Point p);
  Status set_size(app::Size size);
  Status set_ignore_cursor_events(bool ignore);
  Status set_cursor_position(double x, double y);
  Status emit(std::string event, std::string payload) { return page_.send(std::move(event), std::move(payload)); }
  // The pet's next frame, refused when its sheets cannot be drawn (the page then draws the
  // pet itself).
  Status pet_frame(petdraw::Frame frame);
  // "cursor-moved" events at most every `interval_ms` (clamped to 16..1000).
  void cursor_watch(int interval_ms);
  // Nothing runs for this window any more: its timers and messages go.
  void stop();

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer self);
  static void on_page_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  void present_now();

  // The cursor feed.
  static gboolean on_cursor_tick(gpointer self);
  static gboolean on_cursor_read(gpointer self);
  void read_cursor_soon();

  // WebKit's painting over the pet layer.
  static gboolean on_page_position(GtkOverlay*, GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean on_page_draw(GtkWidget* view, cairo_t* cr, gpointer self);
  void refresh_page();
  void redraw_card(const std::optional<petdraw::Box>& card);
  void composite_page();

  WindowOwner& owner_;
  WebHost& web_;
  std::string label_;
  GtkWindow* window_ = nullptr;  // GTK owns its toplevels
  WebKitWebView* view_ = nullptr;  // the window's child
  bool resizable_ = true;
  PageChannel page_;
  std::unique_ptr<PetLayer> pet_;
  std::unique_ptr<WindowSurface> surface_;
  // The pointer, sent to the page when it moved: read on a periodic timer,
  // and at slow periods once more (`cursor_read_`) whenever the desktop
  // reports motion, the timer then only a once-a-second net.
  guint cursor_timer_ = 0;
  guint cursor_read_ = 0;
  int cursor_ms_ = 0;
  gint64 cursor_read_us_ = 0;
  std::optional<app::Point> cursor_sent_;
  // Until then a focus request is repeated once the window is really shown.
  gint64 refocus_until_us_ = 0;
  // The page's allocation is a pixel narrower until this timer ends, so that
  // WebKit paints it afresh (see refresh_page).
  guint refresh_timer_ = 0;
  bool refreshing_ = false;
  // The page may draw the pet on its own canvas (a frame was refused): its
  // whole view is drawn, not only the card.
  bool page_draws_pet_ = false;
  // When the page was last loaded again after its web process died.
  std::vector<gint64> page_restarts_us_;
  // Handlers given this window; last, so they go first.
  std::vector<SignalConnection> signals_;
};

}  // namespace nappity::shell
