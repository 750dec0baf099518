#pragma once
// A layer-shell overlay lies on one output, and a Wayland client sees the
// pointer only over its own surfaces. While the pet is after the pointer, a
// clear surface on each other output (a "net") takes the pointer there too,
// so the page sees it leave and can follow it across, as on X11.

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "app/shell_api.hpp"
#include "common/gobject.hpp"

namespace nappity::shell {

class PointerNets {
 public:
  // `seen` gets the pointer's place over a net, in physical desktop pixels.
  explicit PointerNets(std::function<void(app::Point)> seen);
  ~PointerNets();
  PointerNets(const PointerNets&) = delete;
  PointerNets& operator=(const PointerNets&) = delete;

  // A net on every output but `home`; again whenever outputs come or go.
  void spread(GdkMonitor* home);
  void fold();

 private:
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer);
  static void on_monitors(GdkDisplay*, GdkMonitor*, gpointer self);
  void make();
  void clear();

  std::function<void(app::Point)> seen_;
  bool spread_ = false;
  GdkMonitor* home_ = nullptr;
  struct Net {
    GtkWidget* window;
    GdkMonitor* monitor;
    SignalConnection motion;
  };
  std::vector<Net> nets_;
  // Last, so the handlers are gone before anything they use.
  SignalConnection monitor_added_, monitor_removed_;
};

}  // namespace nappity::shell
