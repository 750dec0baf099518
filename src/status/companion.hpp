#pragma once
// GNOME's companion extension as the status probe sees it: whether it
// answers, and whether another program's window is full screen in front (a
// Wayland client cannot see other windows; the desktop's shell can).

#include <atomic>
#include <memory>
#include <optional>

namespace nappity::status {

// The extension's name on the session bus, which its interface carries too, and its object.
// gnome-extension/companion.js declares the same two; status_test holds it to these.
inline constexpr char kCompanionName[] = "app.nappity.Companion";
inline constexpr char kCompanionPath[] = "/app/nappity/Companion";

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
  // Another program's window is full screen in front; nothing while the
  // extension has not said.
  std::optional<bool> front_fullscreen() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace nappity::status
