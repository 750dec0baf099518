// Idle time from the compositor's idle protocol. Its notices come on a
// Wayland connection of our own, read by a thread of its own, so they are
// timed when they arrive and the toolkit's connection is never touched.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/session.hpp"
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "status/idle.hpp"

namespace nappity::status {

namespace {

// Activity reads as 0 until a second without input; the pages' "back at the
// computer" line is 1.5 s.
constexpr unsigned kStepMs = 1000;

// A steady clock, so setting the system time cannot shift the idle time. Notices and reads must
// both use it, as they are subtracted from each other.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// `open` runs on the caller's thread and starts the reader thread last; from then on the reader
// dispatches the notices. `mutex_` guards `tracker_` and `broken_`, which the reader writes and
// `idle_millis` reads.
class WaylandIdle final : public IdleSource {
 public:
  // Also cleans up after an `open` that failed half way, hence the test on each member. The thread
  // is joined before anything is destroyed because it uses the display; the connection goes last
  // because the other objects live on it.
  ~WaylandIdle() override {
    if (thread_.joinable()) {
      // An eventfd takes an eight-byte value; a non-zero one makes it readable, which wakes the
      // poll in `run`.
      const std::uint64_t one = 1;
      (void)!write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    if (stop_fd_ >= 0) close(stop_fd_);
    if (ext_note_) ext_idle_notification_v1_destroy(ext_note_);
    if (kde_note_) org_kde_kwin_idle_timeout_release(kde_note_);
    if (ext_) ext_idle_notifier_v1_destroy(ext_);
    if (kde_) org_kde_kwin_idle_destroy(kde_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
  }

  bool open() {
    display_ = wl_display_connect(nullptr);
    if (!display_) return false;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The roundtrip returns once the compositor has announced its globals and `global` has bound
    // them. A seat and at least one of the two protocols are needed to go on.
    if (wl_display_roundtrip(display_) < 0 || !seat_ || (!ext_ && !kde_)) return false;
    if (ext_) {
      ext_note_ = ext_idle_notifier_v1_get_idle_notification(ext_, kStepMs, seat_);
      ext_idle_notification_v1_add_listener(ext_note_, &kExt, this);
    } else {
      kde_note_ = org_kde_kwin_idle_get_idle_timeout(kde_, seat_, kStepMs);
      org_kde_kwin_idle_timeout_add_listener(kde_note_, &kKde, this);
    }
    // Sends the requests above and waits until the compositor has handled them. Notices dispatched
    // here still run on the calling thread.
    if (wl_display_roundtrip(display_) < 0) return false;
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  std::optional<unsigned long long> idle_millis() override {
    std::lock_guard lock(mutex_);
    if (broken_) return std::nullopt;
    return tracker_.idle_millis(now_ms());
  }

  const char* route() const override { return ext_ ? "ext-idle-notify-v1" : "org_kde_kwin_idle"; }

 private:
  // A successful prepare_read has to be ended by a read or a cancel, so each way out below does
  // one of them. The lock is not held while dispatching, since the notice handlers take it
  // themselves.
  void run() {
    const int fd = wl_display_get_fd(display_);
    for (;;) {
      while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
      // Requests still in the buffer must go out before the thread sleeps, or the compositor would
      // not see them.
      wl_display_flush(display_);
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        wl_display_cancel_read(display_);
        if (errno == EINTR) continue;
        break;
      }
      // Tested before the display, so a stop request wins over waiting notices. `broken_` stays as
      // it is, because only the destructor asks for this.
      if (fds[1].revents) {
        wl_display_cancel_read(display_);
        return;
      }
      // A hangup or error without data ends the loop.
      if (!(fds[0].revents & POLLIN)) {
        wl_display_cancel_read(display_);
        break;
      }
      if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) break;
    }
    // The compositor went away: no idle time from here on.
    std::lock_guard lock(mutex_);
    broken_ = true;
  }

  void idled() {
    std::lock_guard lock(mutex_);
    // The notice comes a full step late and the tracker takes that off: one arriving at 5000 puts
    // the start at 4000, so a read at 5500 gives 1500.
    tracker_.idled(now_ms());
  }
  void resumed() {
    std::lock_guard lock(mutex_);
    tracker_.resumed();
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* self = static_cast<WaylandIdle*>(data);
    // The first seat announced is kept and later ones are ignored.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
      self->ext_ =
          static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
      self->kde_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
  }
  // libwayland needs a handler for each event, even one that does nothing.
  static void global_remove(void*, wl_registry*, uint32_t) {}

  // libwayland keeps the pointer it is given, not a copy, so the listener tables must outlive the
  // objects.
  static constexpr wl_registry_listener kRegistry{global, global_remove};
  static constexpr ext_idle_notification_v1_listener kExt{
      [](void* d, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(d)->idled(); },
      [](void* d, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(d)->resumed(); }};
  static constexpr org_kde_kwin_idle_timeout_listener kKde{
      [](void* d, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(d)->idled(); },
      [](void* d, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(d)->resumed(); }};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* ext_ = nullptr;
  org_kde_kwin_idle* kde_ = nullptr;
  ext_idle_notification_v1* ext_note_ = nullptr;
  org_kde_kwin_idle_timeout* kde_note_ = nullptr;
  int stop_fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  IdleTracker tracker_{kStepMs};
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<IdleSource> wayland_idle_source() {
  if (!wayland_session()) return nullptr;
  auto source = std::make_unique<WaylandIdle>();
  if (!source->open()) return nullptr;
  return source;
}

}  // namespace nappity::status
