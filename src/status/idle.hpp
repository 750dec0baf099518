#pragma once
// Where the idle time comes from. Desktops differ: the X screen saver
// extension on X11, the idle protocols of Wayland compositors (which only
// say "idle for at least T" and "resumed"), GNOME's and the freedesktop
// screen saver's D-Bus interfaces. One is chosen at start.

#include <cstdint>
#include <memory>
#include <optional>

namespace nappity::status {

class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // Milliseconds since the last input, when readable now.
  virtual std::optional<unsigned long long> idle_millis() = 0;
  // A short name of the route, for the status record.
  virtual const char* route() const = 0;
};

// Idle time from "idle for at least `step_ms`" and "resumed" notices: while
// active it reads 0, so it is exact to `step_ms`.
class IdleTracker {
 public:
  explicit IdleTracker(unsigned step_ms) : step_ms_(step_ms) {}
  void idled(std::uint64_t now_ms) { since_ms_ = now_ms >= step_ms_ ? now_ms - step_ms_ : 0; }
  void resumed() { since_ms_.reset(); }
  unsigned long long idle_millis(std::uint64_t now_ms) const {
    return since_ms_ && now_ms > *since_ms_ ? now_ms - *since_ms_ : 0;
  }
  unsigned step_ms() const { return step_ms_; }

 private:
  unsigned step_ms_;
  std::optional<std::uint64_t> since_ms_;
};

// The compositor's idle protocol (ext-idle-notify-v1, else org_kde_kwin_idle)
// on a connection and thread of its own; null when neither is offered.
std::unique_ptr<IdleSource> wayland_idle_source();
// org.gnome.Mutter.IdleMonitor, else org.freedesktop.ScreenSaver, on the
// session bus; null when neither answers.
std::unique_ptr<IdleSource> dbus_idle_source();

// The desktop's "do not disturb": the notification server's `Inhibited`
// property or GNOME's notification banners turned off.
class DoNotDisturb {
 public:
  DoNotDisturb();
  ~DoNotDisturb();
  DoNotDisturb(const DoNotDisturb&) = delete;
  DoNotDisturb& operator=(const DoNotDisturb&) = delete;
  bool on();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace nappity::status
