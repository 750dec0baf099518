/*
 * Reports a single pointer motion for each arming. arm() selects raw motion on the root window,
 * and filter, which GDK calls for incoming X events, cancels that selection at the first match and
 * then runs moved_. armed_ tells whether a motion is still awaited, so it also weeds out events
 * that were queued before the cancel took effect.
 */
#include "shell/pointer_watch_x11.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <array>

namespace nappity::shell {

std::unique_ptr<PointerWatchX11> PointerWatchX11::create(GdkDisplay* display, std::function<void()> moved) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* xd = GDK_DISPLAY_XDISPLAY(display);
  int opcode = 0, event = 0, error = 0;
  // The opcode is assigned by the server at run time; filter compares it to recognise this
  // extension's events.
  if (!XQueryExtension(xd, "XInputExtension", &opcode, &event, &error)) return nullptr;
  // GDK has asked for 2.2 or later already; the server accepts any answer of
  // 2.2 or later after that, while asking for less would be refused.
  int major = 2, minor = 2;
  // Without the trap, an X error from the version request would end the program. Each push needs
  // its pop.
  gdk_x11_display_error_trap_push(display);
  const Status status = XIQueryVersion(xd, &major, &minor);
  if (gdk_x11_display_error_trap_pop(display) != 0 || status != Success || major < 2) return nullptr;
  return std::unique_ptr<PointerWatchX11>(new PointerWatchX11(display, opcode, std::move(moved)));
}

PointerWatchX11::PointerWatchX11(GdkDisplay* display, int opcode, std::function<void()> moved)
    : display_(GObjectPtr<GdkDisplay>::ref(display)), opcode_(opcode), moved_(std::move(moved)) {
  // A null window makes the filter see events for all windows, which is needed because raw motion
  // belongs to no widget's window.
  gdk_window_add_filter(nullptr, &PointerWatchX11::filter, this);
}

PointerWatchX11::~PointerWatchX11() {
  // The function and data must be the same pair that was added, or the filter would stay behind
  // with a dead pointer.
  gdk_window_remove_filter(nullptr, &PointerWatchX11::filter, this);
  if (armed_) select(false);
}

void PointerWatchX11::arm() {
  if (armed_) return;
  armed_ = true;
  select(true);
}

void PointerWatchX11::select(bool on) {
  Display* xd = GDK_DISPLAY_XDISPLAY(display_.get());
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  if (on) XISetMask(bits.data(), XI_RawMotion);
  // A selection replaces this client's earlier one for the same window and device id, so the
  // all-zero mask sent when on is false ends the events.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  gdk_x11_display_error_trap_push(display_.get());
  XISelectEvents(xd, DefaultRootWindow(xd), &mask, 1);
  // Sent at once, since the program may go idle right after and the request would wait in the
  // buffer.
  XFlush(xd);
  gdk_x11_display_error_trap_pop_ignored(display_.get());
}

GdkFilterReturn PointerWatchX11::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<PointerWatchX11*>(data);
  auto* xe = static_cast<XEvent*>(xevent);
  // The type is tested first because the xcookie fields mean something only for a GenericEvent.
  if (xe->type != GenericEvent || xe->xcookie.extension != self->opcode_ || xe->xcookie.evtype != XI_RawMotion)
    return GDK_FILTER_CONTINUE;
  // Events already on their way after the deselect are dropped here.
  if (self->armed_) {
    // Flag and selection are reset before the callback, so moved_ may call arm() again straight
    // away. In the opposite order that new arming would be undone.
    self->armed_ = false;
    self->select(false);
    self->moved_();
  }
  return GDK_FILTER_REMOVE;
}

}  // namespace nappity::shell
