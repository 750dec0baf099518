// X11 backend: idle time from the screen saver extension. Full-screen and
// call detection are not probed on Linux yet and answer false.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <mutex>

#include "status/status.hpp"

namespace nappity::status {

namespace {

class X11Probe final : public StatusProbe {
 public:
  ~X11Probe() override {
    if (info_) XFree(info_);
    if (display_) XCloseDisplay(display_);
  }

  std::optional<unsigned long long> idle_millis() override {
    std::lock_guard lock(mutex_);
    if (!open()) return std::nullopt;
    if (!XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info_)) return std::nullopt;
    return info_->idle;
  }
  bool fullscreen() override { return false; }
  bool in_call() override { return false; }

 private:
  // A connection of our own, so the probe never touches the toolkit's.
  bool open() {
    if (display_) return info_ != nullptr;
    if (tried_) return false;
    tried_ = true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(display_, &event_base, &error_base)) return false;
    info_ = XScreenSaverAllocInfo();
    return info_ != nullptr;
  }

  std::mutex mutex_;
  Display* display_ = nullptr;
  XScreenSaverInfo* info_ = nullptr;
  bool tried_ = false;
};

}  // namespace

std::unique_ptr<StatusProbe> make_platform_probe() { return std::make_unique<X11Probe>(); }

}  // namespace nappity::status
