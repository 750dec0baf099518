#pragma once
// Monitors as the X server's RandR lists them. A user may split one wide
// output into several monitors (`xrandr --setmonitor`); GDK lists only
// monitors backed by an output, so it would see one.

#include <optional>
#include <vector>

#include "app/shell_api.hpp"

namespace nappity::shell {

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The part of the monitor inside the desktop's work area; the whole monitor
// when they do not meet (a work area that leaves a monitor out is wrong).
Box work_part(const Box& monitor, const std::optional<Box>& work_area);

// The first box holding the point, if any.
std::optional<Box> box_at(const std::vector<Box>& boxes, int x, int y);

// Device pixels. Empty when the display is not X11 or has no RandR 1.5.
std::vector<Box> randr_monitors();
// The current desktop's work area (_NET_WORKAREA), device pixels.
std::optional<Box> net_work_area();

}  // namespace nappity::shell
