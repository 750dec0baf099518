// Linux backend: idle time from the route the desktop offers (the X screen
// saver extension, a Wayland idle protocol, GNOME's or the freedesktop
// screen saver's D-Bus interface), the active X window's full-screen state
// from the window manager's properties, capture devices held open by other
// processes from /proc, and the desktop's "do not disturb".
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <memory>
#include <mutex>

#include "common/session.hpp"
#include "config/config.hpp"
#include "status/companion.hpp"
#include "status/device_use.hpp"
#include "status/idle.hpp"
#include "status/status.hpp"
#include "status/toplevels_wayland.hpp"
#include "status/window_cover.hpp"

namespace nappity::status {

namespace {

template <typename T>
struct Reply {
  std::unique_ptr<T, decltype(&std::free)> p{nullptr, &std::free};
  T* operator->() const { return p.get(); }
  explicit operator bool() const { return p != nullptr; }
};

// An error reply is freed here and reads as no answer.
template <typename Fn, typename Cookie>
auto take_reply(xcb_connection_t* conn, Fn fn, Cookie cookie) {
  xcb_generic_error_t* err = nullptr;
  using T = std::remove_pointer_t<decltype(fn(conn, cookie, &err))>;
  Reply<T> r{{fn(conn, cookie, &err), &std::free}};
  std::free(err);
  return r;
}

// Window queries go through xcb: a window that disappears between two
// requests gives an error reply here instead of reaching the process-wide
// Xlib error handler, which the toolkit owns.
class WindowWatch {
 public:
  WindowWatch() {
    int screen_number = 0;
    conn_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    root_ = it.data->root;
    screen_ = {0, 0, it.data->width_in_pixels, it.data->height_in_pixels};
    static constexpr const char* kNames[] = {
        "_NET_ACTIVE_WINDOW",           "_NET_WM_STATE",          "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_PID",
        "_NET_WM_WINDOW_TYPE",          "_NET_WM_WINDOW_TYPE_DESKTOP",  "_NET_WM_WINDOW_TYPE_DOCK"};
    xcb_intern_atom_cookie_t cookies[kAtoms];
    for (int i = 0; i < kAtoms; ++i) {
      cookies[i] = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::char_traits<char>::length(kNames[i])),
                                   kNames[i]);
    }
    for (int i = 0; i < kAtoms; ++i) {
      Reply<xcb_intern_atom_reply_t> r{{xcb_intern_atom_reply(conn_, cookies[i], nullptr), &std::free}};
      if (!r) return;
      atoms_[i] = r->atom;
    }
    ready_ = true;
  }
  ~WindowWatch() {
    if (conn_) xcb_disconnect(conn_);
  }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  bool ready() const { return ready_ && !xcb_connection_has_error(conn_); }
  const ScreenRect& screen() const { return screen_; }

  std::optional<ActiveWindow> active(pid_t self) {
    if (!ready()) return std::nullopt;
    auto active = property(root_, kActive, XCB_ATOM_WINDOW, 1);
    if (!active || active->format != 32 || xcb_get_property_value_length(active.p.get()) < 4) return std::nullopt;
    const xcb_window_t w = *static_cast<xcb_window_t*>(xcb_get_property_value(active.p.get()));
    if (w == XCB_NONE) return std::nullopt;

    // Sent together, answered in one round trip.
    const auto state_c = xcb_get_property(conn_, 0, w, atoms_[kState], XCB_ATOM_ATOM, 0, 64);
    const auto pid_c = xcb_get_property(conn_, 0, w, atoms_[kPid], XCB_ATOM_CARDINAL, 0, 1);
    const auto type_c = xcb_get_property(conn_, 0, w, atoms_[kType], XCB_ATOM_ATOM, 0, 16);
    const auto geo_c = xcb_get_geometry(conn_, w);
    const auto pos_c = xcb_translate_coordinates(conn_, w, root_, 0, 0);
    auto state = take_reply(conn_, xcb_get_property_reply, state_c);
    auto pid = take_reply(conn_, xcb_get_property_reply, pid_c);
    auto type = take_reply(conn_, xcb_get_property_reply, type_c);
    auto geo = take_reply(conn_, xcb_get_geometry_reply, geo_c);
    auto pos = take_reply(conn_, xcb_translate_coordinates_reply, pos_c);

    ActiveWindow out;
    for (const xcb_atom_t a : atom_list(state)) {
      if (a == atoms_[kFullscreen]) out.fullscreen_state = true;
      if (a == atoms_[kMaxVert] || a == atoms_[kMaxHorz]) out.maximized = true;
    }
    for (const xcb_atom_t a : atom_list(type)) {
      if (a == atoms_[kDesktop] || a == atoms_[kDock]) out.desktop_or_dock = true;
    }
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.p.get()) >= 4) {
      out.ours = *static_cast<uint32_t*>(xcb_get_property_value(pid.p.get())) == static_cast<uint32_t>(self);
    }
    if (geo && pos) out.area = ScreenRect{pos->dst_x, pos->dst_y, geo->width, geo->height};
    return out;
  }

 private:
  enum { kActive, kState, kFullscreen, kMaxVert, kMaxHorz, kPid, kType, kDesktop, kDock, kAtoms };

  Reply<xcb_get_property_reply_t> property(xcb_window_t w, int atom, xcb_atom_t type, uint32_t words) {
    return take_reply(conn_, xcb_get_property_reply, xcb_get_property(conn_, 0, w, atoms_[atom], type, 0, words));
  }

  static std::vector<xcb_atom_t> atom_list(const Reply<xcb_get_property_reply_t>& r) {
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.p.get()));
    return {v, v + xcb_get_property_value_length(r.p.get()) / 4};
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  ScreenRect screen_;
  xcb_atom_t atoms_[kAtoms] = {};
  bool ready_ = false;
};

class X11Probe final : public StatusProbe {
 public:
  X11Probe() : self_(getpid()), scanner_(procs_, watch_, self_) {
    // Looked for at once, so the first records already know.
    (void)companion();
    (void)toplevels();
  }
  ~X11Probe() override {
    if (info_) XFree(info_);
    if (display_) XCloseDisplay(display_);
  }

  std::optional<unsigned long long> idle_millis() override {
    std::lock_guard lock(mutex_);
    IdleSource* source = idle_source();
    return source ? source->idle_millis() : std::nullopt;
  }

  const char* idle_route() override {
    std::lock_guard lock(mutex_);
    IdleSource* source = idle_source();
    return source ? source->route() : nullptr;
  }

  bool do_not_disturb() override {
    std::lock_guard lock(mutex_);
    if (!dnd_) dnd_ = std::make_unique<DoNotDisturb>();
    return dnd_->on();
  }

  std::optional<bool> gnome_companion() override {
    std::lock_guard lock(mutex_);
    CompanionWatch* c = companion();
    return c ? std::optional<bool>(c->answers()) : std::nullopt;
  }

  bool fullscreen() override {
    std::lock_guard lock(mutex_);
    // On GNOME's Wayland only its shell sees native windows.
    if (CompanionWatch* c = companion()) {
      if (const auto front = c->front_fullscreen()) return *front;
    }
    // wlroots desktops list every window, native and XWayland, with its state.
    if (ToplevelWatch* t = toplevels()) return t->fullscreen();
    if (!open() || !windows_) return false;
    const auto w = windows_->active(self_);
    if (!w) return false;
    // Monitors are only asked for when the window's own state leaves the question open.
    if (w->ours || w->fullscreen_state) return has_the_screen(*w, {});
    return has_the_screen(*w, monitors());
  }

  bool in_call() override {
    std::lock_guard lock(mutex_);
    return scanner_.in_use(capture_devices("/dev"));
  }

 private:
  // Connections of our own, so the probe never touches the toolkit's.
  bool open() {
    if (tried_) return display_ != nullptr;
    tried_ = true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int event_base = 0, error_base = 0;
    if (XScreenSaverQueryExtension(display_, &event_base, &error_base)) info_ = XScreenSaverAllocInfo();
    int major = 0, minor = 0;
    randr_ = XRRQueryExtension(display_, &event_base, &error_base) && XRRQueryVersion(display_, &major, &minor) &&
             (major > 1 || (major == 1 && minor >= 5));
    windows_ = std::make_unique<WindowWatch>();
    return true;
  }

  class XssIdle final : public IdleSource {
   public:
    explicit XssIdle(X11Probe& probe) : probe_(probe) {}
    std::optional<unsigned long long> idle_millis() override {
      if (!XScreenSaverQueryInfo(probe_.display_, DefaultRootWindow(probe_.display_), probe_.info_))
        return std::nullopt;
      return probe_.info_->idle;
    }
    const char* route() const override { return "MIT-SCREEN-SAVER"; }

   private:
    X11Probe& probe_;
  };

  // Chosen once. On a Wayland desktop the X server (if any) is XWayland,
  // which sees no input given to native windows.
  IdleSource* idle_source() {
    if (idle_chosen_) return idle_.get();
    idle_chosen_ = true;
    const bool x11 = open() && info_;
    if (!wayland_session() && x11) {
      idle_ = std::make_unique<XssIdle>(*this);
      return idle_.get();
    }
    if (!idle_) idle_ = wayland_idle_source();
    if (!idle_) idle_ = dbus_idle_source();
    if (!idle_ && x11) idle_ = std::make_unique<XssIdle>(*this);
    return idle_.get();
  }

  CompanionWatch* companion() {
    if (!companion_chosen_) {
      companion_chosen_ = true;
      if (gnome_wayland_session()) companion_ = std::make_unique<CompanionWatch>();
    }
    return companion_.get();
  }

  ToplevelWatch* toplevels() {
    if (!toplevels_chosen_) {
      toplevels_chosen_ = true;
      // Our windows by the names they carry: the application id on Wayland,
      // the X class through XWayland (GDK_BACKEND=x11). The list gives no process.
      if (wayland_session() && !gnome_wayland_session())
        toplevels_ = ToplevelWatch::open({config::kAppId, "nappity", "Nappity"});
    }
    return toplevels_.get();
  }

  std::vector<ScreenRect> monitors() {
    std::vector<ScreenRect> out;
    if (randr_) {
      int n = 0;
      XRRMonitorInfo* m = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &n);
      for (int i = 0; m && i < n; ++i) out.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
      if (m) XRRFreeMonitors(m);
    }
    if (out.empty()) out.push_back(windows_->screen());
    return out;
  }

  std::mutex mutex_;
  pid_t self_;
  Display* display_ = nullptr;
  XScreenSaverInfo* info_ = nullptr;
  bool randr_ = false;
  bool tried_ = false;
  std::unique_ptr<WindowWatch> windows_;
  std::unique_ptr<IdleSource> idle_;
  bool idle_chosen_ = false;
  std::unique_ptr<DoNotDisturb> dnd_;
  std::unique_ptr<CompanionWatch> companion_;
  bool companion_chosen_ = false;
  std::unique_ptr<ToplevelWatch> toplevels_;
  bool toplevels_chosen_ = false;
  ProcTree procs_;
  InotifyWatch watch_;
  DeviceUseScanner scanner_;
};

}  // namespace

std::unique_ptr<StatusProbe> make_platform_probe() { return std::make_unique<X11Probe>(); }

}  // namespace nappity::status
