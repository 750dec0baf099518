/*
 * Asks the X server directly for its monitors and the desktop's work area, and does the rectangle
 * arithmetic on them. Both queries borrow GDK's connection and come back empty when there is no
 * X11 display. box_at picks a monitor from the list, and work_part then trims it to the work area.
 */
#include "shell/monitors_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace nappity::shell {

Box work_part(const Box& m, const std::optional<Box>& w) {
  if (!w) return m;
  const int left = std::max(m.x, w->x), top = std::max(m.y, w->y);
  const int right = std::min(m.x + m.width, w->x + w->width), bottom = std::min(m.y + m.height, w->y + w->height);
  // Boxes that only touch count as apart. A monitor at x 0, 1920 wide, and a work area starting at
  // x 1920 give left = right = 1920, so the monitor comes back whole.
  if (right <= left || bottom <= top) return m;
  return {left, top, right - left, bottom - top};
}

std::optional<Box> box_at(const std::vector<Box>& boxes, int x, int y) {
  // Right and bottom edges are exclusive, so a point on the seam of two adjoining monitors belongs
  // to one.
  for (const Box& b : boxes)
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return b;
  return std::nullopt;
}

namespace {

Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

// A root window property of 32-bit items, as longs (Xlib's format-32 layout).
std::vector<long> root_cardinals(Display* dpy, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), 0, 1024, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const long*>(data);
    out.assign(items, items + count);
  }
  // Xlib allocated the data, so it is freed even when its format was refused.
  if (data) XFree(data);
  return out;
}

}  // namespace

std::vector<Box> randr_monitors() {
  std::vector<Box> out;
  Display* dpy = x_display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Version 1.5 becomes 105 and passes; 1.4 becomes 104 and does not. XRRGetMonitors needs 1.5.
  if (!dpy || !XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor) ||
      major * 100 + minor < 105)
    return out;
  int n = 0;
  XRRMonitorInfo* list = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &n);
  for (int i = 0; list && i < n; ++i) {
    if (list[i].width > 0 && list[i].height > 0) out.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
  }
  if (list) XRRFreeMonitors(list);
  return out;
}

std::optional<Box> net_work_area() {
  Display* dpy = x_display();
  if (!dpy) return std::nullopt;
  const std::vector<long> area = root_cardinals(dpy, "_NET_WORKAREA");
  const std::vector<long> desktop = root_cardinals(dpy, "_NET_CURRENT_DESKTOP");
  const std::size_t d = desktop.empty() ? 0 : static_cast<std::size_t>(std::max(0L, desktop[0]));
  // Four numbers per desktop: desktop 2 starts at item 8 and needs 12 items.
  if (area.size() < (d + 1) * 4) return std::nullopt;
  const long* a = area.data() + d * 4;
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  return Box{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3])};
}

}  // namespace nappity::shell
