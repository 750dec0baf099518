#pragma once
// Tells when the pointer moves anywhere on an X11 screen, without polling.

#include <gdk/gdk.h>

#include <functional>
#include <memory>

#include "common/gobject.hpp"

namespace nappity::shell {

// XInput 2 raw motion on the root window, taken one event at a time: the
// first motion after `arm` runs `moved` once and deselects the events again,
// so a still pointer costs no wakeup at all and a moving one at most one per
// `arm`, however fast the mouse reports.
class PointerWatchX11 {
 public:
  // Null where the display is not X11 or its server has no XInput 2.
  static std::unique_ptr<PointerWatchX11> create(GdkDisplay* display, std::function<void()> moved);
  ~PointerWatchX11();
  PointerWatchX11(const PointerWatchX11&) = delete;
  PointerWatchX11& operator=(const PointerWatchX11&) = delete;

  // Listens for the next motion; does nothing when already listening.
  void arm();

 private:
  PointerWatchX11(GdkDisplay* display, int opcode, std::function<void()> moved);
  void select(bool on);
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  GObjectPtr<GdkDisplay> display_;
  int opcode_;
  bool armed_ = false;
  std::function<void()> moved_;
};

}  // namespace nappity::shell
