#pragma once
// GNOME's companion extension as the status probe sees it: whether it
// answers, and which process has the focused full-screen window (a Wayland
// client cannot see other windows; the desktop's shell can).

#include <memory>
#include <optional>

namespace nappity::status {

// A Wayland session of GNOME Shell (XDG_CURRENT_DESKTOP names GNOME).
bool gnome_wayland_session();

class CompanionWatch {
 public:
  // The proxy is made without waiting and follows the extension coming and going.
  CompanionWatch();
  ~CompanionWatch();
  CompanionWatch(const CompanionWatch&) = delete;
  CompanionWatch& operator=(const CompanionWatch&) = delete;

  bool answers() const;
  // The process of the focused full-screen window, 0 when there is none;
  // nothing while the extension does not answer.
  std::optional<unsigned> fullscreen_pid() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace nappity::status
