#pragma once
// What kind of desktop session the program started in, read from its environment in one place.

#include <cstdlib>

namespace nappity {

// The session is a Wayland desktop (its compositor named in WAYLAND_DISPLAY). The X server,
// if there is one, is then XWayland, which sees nothing of the native windows.
inline bool wayland_session() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name && *name;
}

}  // namespace nappity
