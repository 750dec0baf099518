/*
 * Follows the compositor's window list over the wlr foreign-toplevel protocol and boils it down to
 * one flag: whether an activated, full-screen window belongs to another program. Opening connects,
 * binds the manager and reads the windows already there, then hands the connection's descriptor to
 * the GLib main loop. From then on events arrive in the loop's callback. A window's changes gather
 * in pending fields, are taken over on done, and the flag is worked out again from the whole list.
 * Other threads touch nothing but that atomic flag.
 */
#include "status/toplevels_wayland.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>

#include "common/session.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace nappity::status {

namespace {

// The Wayland listeners and the GLib source keep a bare pointer to this object, so it must not
// move once open() has begun.
class WlrToplevels final : public ToplevelWatch {
 public:
  explicit WlrToplevels(std::vector<std::string> own) : own_(std::move(own)) {}

  ~WlrToplevels() override {
    // The source goes first, so the callback isn't left registered with a dead object; the proxies
    // go before the connection they belong to. The checks also let this clean up after an open()
    // that stopped halfway.
    if (source_) g_source_remove(source_);
    for (auto& t : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
  }

  bool open() {
    display_ = wl_display_connect(nullptr);
    if (!display_) return false;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The globals, then the toplevels already open with their first states.
    if (wl_display_roundtrip(display_) < 0 || !manager_) return false;
    // manager_ was bound by global() during the first round trip; had it stayed null, the
    // compositor doesn't offer the protocol.
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManager, this);
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
    // Attached to GLib's default main context. Until that loop runs, the flag keeps the value the
    // round trips gave it.
    source_ = g_unix_fd_add(wl_display_get_fd(display_), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                            this);
    return true;
  }

  // Relaxed order is enough because the flag stands alone: no other data is read on the strength
  // of it.
  bool fullscreen() const override { return fullscreen_.load(std::memory_order_relaxed); }

 private:
  // front means activated and full-screen at once. The pending copies hold what has been announced
  // but not yet confirmed by done.
  struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle;
    std::string app_id, pending_app_id;
    bool front = false, pending_front = false;
  };

  // Only called when the descriptor has something: reading never waits.
  static gboolean on_readable(gint, GIOCondition condition, gpointer data) {
    auto* self = static_cast<WlrToplevels*>(data);
    // Dispatch runs the handlers below, and flush then sends the requests they queued, such as a
    // handle's destruction. Input that comes together with a hang-up is still handled before the
    // source is given up.
    if ((condition & G_IO_IN) && wl_display_dispatch(self->display_) >= 0 && wl_display_flush(self->display_) >= 0 &&
        !(condition & (G_IO_HUP | G_IO_ERR)))
      return G_SOURCE_CONTINUE;
    // The compositor went away: nothing is known from here on.
    self->source_ = 0;
    for (auto& t : self->toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
    // Emptied so that the destructor doesn't destroy the same handles again.
    self->toplevels_.clear();
    // Without this the last answer would stand for good, and a full-screen window could seem to
    // stay open.
    self->fullscreen_ = false;
    // This return removes the source, and with source_ already 0 the destructor won't try to
    // remove it a second time.
    return G_SOURCE_REMOVE;
  }

  void recount() {
    fullscreen_ = std::any_of(toplevels_.begin(), toplevels_.end(), [this](const Toplevel& t) {
      // Ids are compared exactly, including case. A window that has sent no id has an empty one,
      // and counts as another program's unless own_ holds an empty string.
      return t.front && std::find(own_.begin(), own_.end(), t.app_id) == own_.end();
    });
  }

  // The handle must be in the list, as the search result is used unchecked. toplevel() therefore
  // adds the entry before attaching the listener, and closed() destroys the proxy before dropping
  // the entry.
  static Toplevel& of(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrToplevels*>(data);
    return *std::find_if(self->toplevels_.begin(), self->toplevels_.end(),
                         [handle](const Toplevel& t) { return t.handle == handle; });
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<WlrToplevels*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->manager_) {
      // Binds at most version 3, the level kHandle has handlers for, and never more than is
      // offered: 4 becomes 3, 2 stays 2.
      self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
    }
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}

  static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrToplevels*>(data);
    self->toplevels_.push_back({handle, {}, {}, false, false});
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandle, self);
  }
  static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<WlrToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    // Cleared so the destructor doesn't destroy the manager twice. Windows already listed keep
    // their own handles and stay.
    self->manager_ = nullptr;
  }

  static void app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* id) {
    of(data, handle).pending_app_id = id ? id : "";
  }
  static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    // The event carries the complete set of states, so one that is absent has ended and both start
    // as false.
    bool activated = false, full = false;
    const auto* s = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
      activated |= s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
      full |= s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
    }
    // Both must hold for the same window: one left full-screen in the background doesn't count.
    of(data, handle).pending_front = activated && full;
  }
  // A toplevel's changes count together, once the compositor says they are complete.
  static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    Toplevel& t = of(data, handle);
    t.app_id = t.pending_app_id;
    t.front = t.pending_front;
    static_cast<WlrToplevels*>(data)->recount();
  }
  static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrToplevels*>(data);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    self->toplevels_.remove_if([handle](const Toplevel& t) { return t.handle == handle; });
    // No done follows for a closed window, so the flag has to be updated here.
    self->recount();
  }
  // Events of no interest still need a handler, because libwayland aborts when a listener's entry
  // is null.
  static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

  static constexpr wl_registry_listener kRegistry{global, global_remove};
  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManager{toplevel, finished};
  // Entries go by position in the protocol's event order; output stands twice, for entering and
  // for leaving an output. libwayland keeps the pointer rather than a copy, hence static storage.
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandle{title,  app_id, output, output, state,
                                                                    done,   closed, parent};

  std::vector<std::string> own_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::list<Toplevel> toplevels_;
  guint source_ = 0;
  // Written on the main loop, read by whichever thread asks for the status.
  std::atomic<bool> fullscreen_{false};
};

}  // namespace

// Gives null outside a Wayland session, without a connection, or when the compositor lacks the
// protocol; a half-opened watch is released on the way out.
std::unique_ptr<ToplevelWatch> ToplevelWatch::open(std::vector<std::string> own) {
  if (!wayland_session()) return nullptr;
  auto watch = std::make_unique<WlrToplevels>(std::move(own));
  if (!watch->open()) return nullptr;
  return watch;
}

}  // namespace nappity::status
