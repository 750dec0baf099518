#pragma once
// Full-screen windows on a wlroots desktop (sway and its kin). A Wayland
// client cannot look at other windows, but these compositors list them to
// any client through the foreign toplevel protocol, with their states.

#include <memory>
#include <string>
#include <vector>

namespace nappity::status {

class ToplevelWatch {
 public:
  // A connection of its own, its events read on the default GLib main
  // context when they arrive; null where the compositor lists no toplevels.
  // Windows whose app_id is one of `own` are never counted.
  static std::unique_ptr<ToplevelWatch> open(std::vector<std::string> own);
  virtual ~ToplevelWatch() = default;
  // A window not ours is full screen and in front (activated).
  virtual bool fullscreen() const = 0;
};

}  // namespace nappity::status
