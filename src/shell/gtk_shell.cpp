#include "shell/gtk_shell.hpp"

#include <fcntl.h>
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/session.hpp"
#include "i18n/i18n.hpp"
#include "shell/monitors_x11.hpp"
#include "shell/pages.hpp"
#include "shell/platform.hpp"
#include "status/companion.hpp"
#include "webext/scavenger.hpp"

namespace nappity::shell {

namespace {

constexpr int kCursorDefaultMs = 50;
// At most this many reloads of a page whose web process died, per minute.
constexpr std::size_t kPageRestartsPerWindow = 3;
constexpr gint64 kPageRestartWindowUs = 60'000'000;
// Periods at least this long are served from motion reports; shorter ones
// (a reminder, a pet on the move) read on every tick anyway.
constexpr int kCursorEventsFromMs = 100;
// Long enough for WebKit to take the narrower size before the old one.
constexpr guint kRefreshMs = 100;
// The card's shadow reaches this far past its box (a 32 px blur moved 12 px down).
constexpr int kCardShadow = 48;

Status fail(std::string message) { return Status::fail(std::move(message)); }
Status ok() { return Status::ok({}); }

void pin_size(GtkWindow* window, int width, int height) {
  GdkGeometry g{};
  g.min_width = g.max_width = width;
  g.min_height = g.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// GDK on X11 uses one scale for the whole screen.
int screen_scale() {
  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
  return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

app::Monitor monitor_record(GdkMonitor* m) {
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  const int s = std::max(1, gdk_monitor_get_scale_factor(m));
  app::Monitor r;
  const char* model = gdk_monitor_get_model(m);
  r.name = model ? model : "";
  r.scale_factor = s;
  r.position = {geometry.x * s, geometry.y * s};
  r.size = {geometry.width * s, geometry.height * s};
  r.work_position = {work.x * s, work.y * s};
  r.work_size = {work.width * s, work.height * s};
  return r;
}

// How far outside the screens a window's corner may be placed.
constexpr int kPositionMargin = 1024;

// The box around every monitor, in physical pixels; empty without a display.
GdkRectangle virtual_screen() {
  GdkRectangle box{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return box;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    if (i == 0)
      box = g;
    else
      gdk_rectangle_union(&box, &g, &box);
  }
  const int s = screen_scale();
  return {box.x * s, box.y * s, box.width * s, box.height * s};
}

}  // namespace

Result<std::unique_ptr<Host>> build(const app::WindowSpec& overlay, Callbacks callbacks) {
  // On a Wayland desktop the overlay is a native surface: through XWayland it
  // would take every click from native windows (their compositors ignore an
  // X input shape there) and XWayland has no idle time. GDK_BACKEND=x11
  // still chooses XWayland.
  gdk_set_allowed_backends(wayland_session() ? "wayland,x11" : "x11");
  // Each frame of the composited overlay covers the whole window. Painted
  // into an X pixmap, the X server allocates, blends and copies a screenful
  // per frame (three times our own cost on a software X server); painted
  // into a client image, it only receives the finished pixels. A value the
  // user set stays.
  g_setenv("GDK_RENDERING", "image", FALSE);
  // The windows' WM_CLASS ("nappity", "Nappity") is what the desktop entry's
  // StartupWMClass names, whatever the executable file is called.
  g_set_prgname("nappity");
  webext::slow_allocator_scavenger();
  if (!gtk_init_check(nullptr, nullptr))
    return Result<std::unique_ptr<Host>>::fail("cannot open the display (is $DISPLAY or $WAYLAND_DISPLAY set?)");
  return Result<std::unique_ptr<Host>>::ok(std::make_unique<GtkShell>(overlay, std::move(callbacks)));
}

GtkShell::GtkShell(app::WindowSpec overlay, Callbacks callbacks)
    : overlay_(std::move(overlay)), callbacks_(std::move(callbacks)) {
  app_ = GObjectPtr<GtkApplication>::adopt(gtk_application_new(config::kAppId, G_APPLICATION_DEFAULT_FLAGS));
  activate_ = SignalConnection(app_.get(), "activate", G_CALLBACK(on_activate), this);
}

// The tray, then the windows' entries, the web context and the application go, in that order.
GtkShell::~GtkShell() {
  for (auto& [label, entry] : windows_) stop_timers(*entry);
  if (lock_fd_ >= 0) close(lock_fd_);
}

// Without a session bus GApplication cannot tell instances apart; a lock in
// the runtime folder then keeps a second one from running.
bool GtkShell::take_instance_lock() {
  const std::string path = std::string(g_get_user_runtime_dir()) + "/" + config::kAppId + ".lock";
  lock_fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return true;
  return flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
}

int GtkShell::run() {
  GError* error = nullptr;
  if (!g_application_register(application(), nullptr, &error)) {
    std::fprintf(stderr, "error while building Nappity: %s\n", error ? error->message : "cannot register");
    g_clear_error(&error);
    return 101;
  }
  // A second launch hands its activation to the running instance and ends.
  GApplication* app = application();
  if (g_application_get_is_remote(app)) return g_application_run(app, 0, nullptr);
  if (!take_instance_lock()) {
    std::fputs("Nappity is already running\n", stderr);
    return 0;
  }
  g_application_hold(app);
  g_application_run(app, 0, nullptr);
  return exit_code_;
}

void GtkShell::on_activate(GtkApplication*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->started_) {
    if (shell->callbacks_.second_instance) shell->callbacks_.second_instance(*shell);
    return;
  }
  shell->started_ = true;
  shell->start();
}

void GtkShell::start() {
  auto stop = [this](const std::string& message) {
    std::fprintf(stderr, "error while building Nappity: %s\n", message.c_str());
    quit(101);
  };

  auto web = WebHost::start();
  if (!web) return stop(web.error());
  web_ = std::move(web.value());

  // On GNOME's Wayland its shell, through the companion extension, sees the
  // pointer everywhere, moves it and keeps the overlay over the whole
  // monitor, above other windows and out of the focus.
  if (wayland_display() && status::gnome_wayland_session())
    companion_ = std::make_unique<GnomeCompanion>(overlay_.title);
  if (auto s = create_window(overlay_); !s) return stop("cannot create the overlay window: " + s.error());
  logind_ = std::make_unique<LogindWatch>([this](double secs) {
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    (void)emit_to(overlay_.label, "system-slept",
                  std::string("{\"secs\":") + g_ascii_formatd(text, sizeof text, "%.3f", secs) + "}");
  });
  if (callbacks_.setup) {
    if (auto s = callbacks_.setup(*this); !s) return stop(s.error());
  }
  if (after_setup) after_setup(*this);
}

WindowEntry* GtkShell::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<const WindowEntry*> GtkShell::windows() const {
  std::vector<const WindowEntry*> out;
  for (const auto& [label, entry] : windows_) out.push_back(entry.get());
  return out;
}

bool GtkShell::has_window(std::string_view label) const { return find(label) != nullptr; }

Status GtkShell::create_window(const app::WindowSpec& spec) {
  if (find(spec.label)) return fail("a window labelled " + spec.label + " exists");
  if (!web_) return fail("the shell is not running");

  auto entry = std::make_unique<WindowEntry>();
  entry->shell = this;
  entry->label = spec.label;
  entry->resizable = spec.resizable;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  entry->window = window;
  gtk_window_set_title(window, spec.title.c_str());
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  gtk_window_set_decorated(window, spec.decorations);
  // A window the user may not resize is still resizable for GTK, pinned by
  // equal minimum and maximum sizes: GTK sizes a non-resizable window to its
  // web view's natural size, which is the page's own size, so it could never
  // shrink again once it had covered a large monitor.
  const bool layered_overlay = spec.pet_layer && wayland_display();
  if (!spec.resizable && !layered_overlay) pin_size(window, spec.width, spec.height);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  if (spec.sticky) gtk_window_stick(window);
  gtk_window_set_focus_on_map(window, spec.focus);
  gtk_window_set_default_size(window, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  const std::string label = spec.label;
  entry->page = std::make_unique<PageChannel>(label, [this, label](bool own_origin, std::string_view text) {
    return callbacks_.message ? callbacks_.message(*this, label, own_origin, text)
                              : std::string(R"({"err":"no command handler"})");
  });
  WebKitWebView* view = web_->make_view(spec, *entry->page);
  entry->view = view;
  if (spec.pet_layer) {
    // The pet is drawn natively beneath the transparent page, which then
    // paints only when the card or other content changes.
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(view));
    entry->signals.emplace_back(overlay, "get-child-position", G_CALLBACK(on_page_position), entry.get());
    entry->signals.emplace_back(GTK_WIDGET(view), "draw", G_CALLBACK(on_page_draw), entry.get());
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show(area);
    gtk_widget_show(overlay);
    entry->pet = std::make_unique<PetLayer>(window, area);
    if (layered_overlay) {
      entry->wayland = std::make_unique<WaylandOverlay>(window, GTK_WIDGET(view), area);
      if (!entry->wayland->layered()) pin_size(window, spec.width, spec.height);
    }
    WindowEntry* e = entry.get();
    e->pet->on_later_shown([e] {
      if (e->wayland) e->wayland->update(*e->pet);
    });
    (void)cursor_watch_entry(*entry, kCursorDefaultMs);
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }
  gtk_application_add_window(app_.get(), window);
  entry->signals.emplace_back(view, "web-process-terminated", G_CALLBACK(on_page_gone), entry.get());
  entry->signals.emplace_back(widget, "destroy", G_CALLBACK(on_window_destroy), entry.get());
  entry->signals.emplace_back(widget, "window-state-event", G_CALLBACK(on_window_state), entry.get());
  entry->signals.emplace_back(widget, "map-event", G_CALLBACK(on_window_mapped), entry.get());

  webkit_web_view_load_uri(view, page_uri(spec.page).c_str());
  gtk_widget_show(GTK_WIDGET(view));
  WindowEntry* raw = entry.get();
  windows_.emplace(spec.label, std::move(entry));
  if (spec.visible) {
    gtk_widget_show(widget);
    if (spec.focus) (void)focus(raw->label);
  }
  return ok();
}

void GtkShell::on_window_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  GtkShell* shell = entry->shell;
  stop_timers(*entry);
  if (entry->wayland && shell->companion_) shell->companion_->watch_pointer(0, nullptr);
  shell->web_->forget(entry->view);
  shell->windows_.erase(entry->label);
}

Status GtkShell::unminimize(std::string_view label) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  gtk_window_deiconify(e->window);
  // GTK skips the request when it has not yet read the window manager's
  // unmap, and a focus request for a window still minimized is refused.
  // Mapping it again is the ICCCM way back to normal and harmless when it
  // already is.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(e->window));
  if (gtk_widget_get_visible(GTK_WIDGET(e->window)) && gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    XMapWindow(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window));
  return ok();
}

Status GtkShell::show(std::string_view label) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  gtk_widget_show(GTK_WIDGET(e->window));
  return ok();
}

Status GtkShell::focus(std::string_view label) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  present_now(*e);
  // A window manager that is still bringing a minimized window back drops
  // the focus request; it is asked again when the window is shown.
  e->refocus_until_us = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  return ok();
}

void GtkShell::present_now(WindowEntry& e) {
  // A server timestamp lets the window manager grant the focus request.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(e.window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(e.window, time);
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  const bool restored = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                        !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  if (restored && g_get_monotonic_time() < e->refocus_until_us) {
    e->refocus_until_us = 0;
    present_now(*e);
  }
  return FALSE;
}

gboolean GtkShell::on_window_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  // A window manager that frames the window copies its input shape to the
  // frame only when told it changed, and starts listening when it takes the
  // window: a shape set before then would leave the frame taking every click.
  if (!e->wayland) apply_input_shape(*e);
  if (g_get_monotonic_time() < e->refocus_until_us) {
    e->refocus_until_us = 0;
    present_now(*e);
  }
  return FALSE;
}

Result<app::Point> GtkShell::cursor_position() {
  // A Wayland client sees the pointer only over its own surfaces.
  if (wayland_display()) {
    if (auto p = companion_ ? companion_->pointer() : std::nullopt) return Result<app::Point>::ok(*p);
    auto* e = find(overlay_.label);
    if (auto p = e && e->wayland ? e->wayland->pointer() : std::nullopt) return Result<app::Point>::ok(*p);
    return Result<app::Point>::fail("the desktop shows the pointer only over the overlay");
  }
  GdkDevice* pointer = pointer_device();
  if (!pointer) return Result<app::Point>::fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int s = screen_scale();
  return Result<app::Point>::ok({x * s, y * s});
}

Result<std::optional<app::Monitor>> GtkShell::monitor_at(app::Point p) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Result<std::optional<app::Monitor>>::fail("no display");
  const int s = screen_scale();
  // Split outputs: RandR knows monitors GDK does not.
  if (const auto boxes = randr_monitors(); static_cast<int>(boxes.size()) > gdk_display_get_n_monitors(display)) {
    const auto box = box_at(boxes, p.x, p.y);
    if (!box) return Result<std::optional<app::Monitor>>::ok(std::nullopt);
    const Box work = work_part(*box, net_work_area());
    app::Monitor r;
    r.scale_factor = s;
    r.position = {box->x, box->y};
    r.size = {box->width, box->height};
    r.work_position = {work.x, work.y};
    r.work_size = {work.width, work.height};
    return Result<std::optional<app::Monitor>>::ok(r);
  }
  const int x = static_cast<int>(std::floor(static_cast<double>(p.x) / s));
  const int y = static_cast<int>(std::floor(static_cast<double>(p.y) / s));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height)
      return Result<std::optional<app::Monitor>>::ok(monitor_record(m));
  }
  return Result<std::optional<app::Monitor>>::ok(std::nullopt);
}

Result<std::optional<app::Monitor>> GtkShell::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Result<std::optional<app::Monitor>>::fail("no display");
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // X servers without a designated primary output: the first one stands in.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return Result<std::optional<app::Monitor>>::ok(std::nullopt);
  return Result<std::optional<app::Monitor>>::ok(monitor_record(m));
}

Status GtkShell::set_position(std::string_view label, app::Point p) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  // The corner stays near the screens: further out, X's 16-bit coordinates wrap.
  const GdkRectangle screen = virtual_screen();
  if (screen.width > 0 &&
      (p.x < screen.x - kPositionMargin || p.x > screen.x + screen.width + kPositionMargin ||
       p.y < screen.y - kPositionMargin || p.y > screen.y + screen.height + kPositionMargin))
    return fail("position " + std::to_string(p.x) + "," + std::to_string(p.y) + " is too far outside the screen");
  if (e->wayland) {
    e->wayland->place(p);
    return ok();
  }
  const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(e->window)));
  gtk_window_move(e->window, p.x / s, p.y / s);
  return ok();
}

Status GtkShell::set_size(std::string_view label, app::Size size) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  // Every pixel of a window costs memory in the X server and the web process; no window of
  // ours needs more than the screens hold.
  const GdkRectangle screen = virtual_screen();
  if (screen.width > 0 && (size.width > screen.width || size.height > screen.height))
    return fail("size " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                " is larger than the screen (" + std::to_string(screen.width) + " x " +
                std::to_string(screen.height) + ")");
  // The compositor sizes a layer surface to its output.
  if (e->wayland && e->wayland->layered()) return ok();
  const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(e->window)));
  const int w = std::max(1, size.width / s), h = std::max(1, size.height / s);
  if (!e->resizable) pin_size(e->window, w, h);
  gtk_window_resize(e->window, w, h);
  return ok();
}

Status GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  // On Wayland the frames decide: the pointer is seen only where input goes.
  if (e->wayland) return ok();
  gtk_widget_realize(GTK_WIDGET(e->window));
  if (!gtk_widget_get_window(GTK_WIDGET(e->window))) return fail("the window has no native surface");
  e->ignore_input = ignore;
  apply_input_shape(*e);
  return ok();
}

void GtkShell::apply_input_shape(WindowEntry& e) {
  GdkWindow* gdk_window = e.window ? gtk_widget_get_window(GTK_WIDGET(e.window)) : nullptr;
  if (!gdk_window || !e.ignore_input) return;
  // An empty input shape lets every click through to what lies below.
  if (*e.ignore_input) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

Status GtkShell::set_cursor_position(std::string_view label, double x, double y) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  if (wayland_display()) {
    if (!e->wayland) return fail("the desktop does not let programs move the pointer");
    // Without the companion the pointer is held, locked, where the page puts it.
    if (!companion_ || !companion_->answers())
      return e->wayland->hold_pointer(x, y) ? ok() : fail("the desktop does not let programs move the pointer");
    // The overlay lies at its output's corner, as its motion events say.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(e->window));
    GdkMonitor* m = gdk_window ? gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window) : nullptr;
    if (!m) return fail("the window is not on screen");
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    const int s = std::max(1, gdk_monitor_get_scale_factor(m));
    companion_->warp_pointer(
        {static_cast<int>(std::lround((g.x + x) * s)), static_cast<int>(std::lround((g.y + y) * s))});
    return ok();
  }
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(e->window));
  GdkDevice* pointer = pointer_device();
  if (!gdk_window || !pointer) return fail("the window is not on screen");
  int ox = 0, oy = 0;
  gdk_window_get_origin(gdk_window, &ox, &oy);
  gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(e->window)), ox + static_cast<int>(std::lround(x)),
                  oy + static_cast<int>(std::lround(y)));
  return ok();
}

Status GtkShell::dispatch(WindowEntry& e, std::string event, std::string payload) {
  if (!e.page) return fail("no page in window " + e.label);
  return e.page->send(std::move(event), std::move(payload));
}

Status GtkShell::emit_all(std::string_view event, std::string_view payload_json) {
  Status result = ok();
  for (auto& [label, entry] : windows_) {
    // One busy page does not keep the event from the others.
    if (auto s = dispatch(*entry, std::string(event), std::string(payload_json)); !s) result = s;
  }
  return result;
}

Status GtkShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  auto* e = find(label);
  if (!e) return fail("no window " + std::string(label));
  return dispatch(*e, std::string(event), std::string(payload_json));
}

Status GtkShell::pet_frame(std::string_view label, petdraw::Frame frame) {
  auto* e = find(label);
  if (!e || !e->pet) return fail("the window " + std::string(label) + " has no pet layer");
  const std::optional<petdraw::Box> card = e->pet->frame().card;
  auto s = e->pet->set_frame(std::move(frame));
  if (!s) {
    composite_page(*e);
    return s;
  }
  if (card != e->pet->frame().card) {
    if (card) refresh_page(*e);
    redraw_card(*e, card);
    redraw_card(*e, e->pet->frame().card);
  }
  if (e->wayland) e->wayland->update(*e->pet);
  if (card.has_value() != e->pet->frame().card.has_value()) show_notice(*e);
  return s;
}

// An ordinary window on Wayland, without the companion to keep it above, is
// covered by whatever window the user clicks: the card may be out of sight.
void GtkShell::show_notice(WindowEntry& e) {
  const bool card = e.pet->frame().card.has_value();
  const bool covered = e.wayland && !e.wayland->layered() && !(companion_ && companion_->answers());
  if (!card || !covered) {
    if (notice_) notice_->close();
    return;
  }
  if (!notice_) {
    const std::string label = e.label;
    notice_ = std::make_unique<ReminderNotice>([this, label](const std::string& action) {
      (void)emit_to(label, "tray-action", "\"" + action + "\"");
    });
  }
  using i18n::Text;
  // Set apart as the card's <bdi> sets it: a right-to-left name cannot turn the sentence around.
  const std::string name = "\u2068" + pet_name_ + "\u2069";
  notice_->show(i18n::format(i18n::text(Text::card_waiting), {{"name", name}}), std::string(i18n::text(Text::card_text)),
                std::string(i18n::text(Text::notice_rest)), std::string(i18n::text(Text::card_later)));
}

Status GtkShell::cursor_watch(std::string_view label, int interval_ms) {
  auto* e = find(label);
  if (!e || !e->pet) return fail("the window " + std::string(label) + " has no pet layer");
  return cursor_watch_entry(*e, interval_ms);
}

Status GtkShell::cursor_watch_entry(WindowEntry& e, int interval_ms) {
  interval_ms = std::clamp(interval_ms, 16, 1000);
  // The page asking again hears where the pointer is now, moved or not.
  e.cursor_sent.reset();
  e.cursor_ms = interval_ms;
  if (!e.pointer_watch && e.window) {
    WindowEntry* entry = &e;
    e.pointer_watch = PointerWatchX11::create(gtk_widget_get_display(GTK_WIDGET(e.window)),
                                              [entry] { read_cursor_soon(*entry); });
  }
  // On Wayland the pointer is known only from the overlay's own motion events.
  if (e.wayland) {
    WindowEntry* entry = &e;
    e.wayland->on_moved([entry] { read_cursor_soon(*entry); });
    if (companion_) e.wayland->on_card_keyboard([this](bool focus) { companion_->focus_overlay(focus); });
    if (companion_) companion_->watch_pointer(interval_ms, [entry] { read_cursor_soon(*entry); });
  }
  if (e.cursor_timer) g_source_remove(e.cursor_timer);
  if ((e.pointer_watch || e.wayland) && interval_ms >= kCursorEventsFromMs) {
    // A still pointer then costs one read a second. The net stays because
    // some pointers move without raw motion (absolute test and remote input).
    e.cursor_timer = g_timeout_add_seconds(1, on_cursor_tick, &e);
    if (!e.cursor_read) e.cursor_read = g_idle_add(on_cursor_read, &e);
  } else {
    e.cursor_timer = g_timeout_add(static_cast<guint>(interval_ms), on_cursor_tick, &e);
  }
  return ok();
}

void GtkShell::read_cursor_soon(WindowEntry& e) {
  if (e.cursor_read || e.cursor_ms < kCursorEventsFromMs) return;
  // At most one read per period, the first one right away after a still spell.
  const gint64 due = e.cursor_read_us + gint64{e.cursor_ms} * 1000 - g_get_monotonic_time();
  e.cursor_read = due <= 0 ? g_idle_add(on_cursor_read, &e)
                           : g_timeout_add(static_cast<guint>((due + 999) / 1000), on_cursor_read, &e);
}

gboolean GtkShell::on_cursor_read(gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->cursor_read = 0;
  e->cursor_read_us = g_get_monotonic_time();
  // Listening again before the read: a motion in between reads once more.
  if (e->pointer_watch && e->cursor_ms >= kCursorEventsFromMs) e->pointer_watch->arm();
  on_cursor_tick(data);
  return G_SOURCE_REMOVE;
}

void GtkShell::stop_timers(WindowEntry& e) {
  if (e.cursor_timer) g_source_remove(e.cursor_timer);
  if (e.cursor_read) g_source_remove(e.cursor_read);
  if (e.refresh_timer) g_source_remove(e.refresh_timer);
  e.cursor_timer = e.cursor_read = e.refresh_timer = 0;
  e.pointer_watch.reset();
  if (e.page) e.page->stop();
}

// The card where the page draws it, with its shadow.
static GdkRectangle card_area(const petdraw::Box& c) {
  const int x0 = static_cast<int>(std::floor(c.x)) - kCardShadow, y0 = static_cast<int>(std::floor(c.y)) - kCardShadow;
  const int x1 = static_cast<int>(std::ceil(c.x + c.w)) + kCardShadow;
  const int y1 = static_cast<int>(std::ceil(c.y + c.h)) + kCardShadow;
  return {x0, y0, x1 - x0, y1 - y0};
}

void GtkShell::redraw_card(WindowEntry& e, const std::optional<petdraw::Box>& card) {
  if (!card || !e.view) return;
  const GdkRectangle r = card_area(*card);
  gtk_widget_queue_draw_area(GTK_WIDGET(e.view), r.x, r.y, r.width, r.height);
}

gboolean GtkShell::on_page_position(GtkOverlay* overlay, GtkWidget*, GdkRectangle* allocation, gpointer data) {
  if (!static_cast<WindowEntry*>(data)->refreshing) return FALSE;
  *allocation = {0, 0, std::max(1, gtk_widget_get_allocated_width(GTK_WIDGET(overlay)) - 1),
                 gtk_widget_get_allocated_height(GTK_WIDGET(overlay))};
  return TRUE;
}

// Drawn without compositing, WebKit blends each update over what the page
// showed before, so a see-through page keeps every pixel it once covered:
// the card would stay where it stood. It repaints the whole page into a new
// backing store when the view's size changes, so the view is a pixel
// narrower for a moment. The card only appears, jumps and goes, so this is
// rare; the page sees a resize by one pixel and back.
void GtkShell::refresh_page(WindowEntry& e) {
  if (!e.view) return;
  e.refreshing = true;
  gtk_widget_queue_resize(GTK_WIDGET(e.view));
  if (e.refresh_timer) g_source_remove(e.refresh_timer);
  e.refresh_timer = g_timeout_add(
      kRefreshMs,
      +[](gpointer data) -> gboolean {
        auto* entry = static_cast<WindowEntry*>(data);
        entry->refresh_timer = 0;
        entry->refreshing = false;
        if (entry->view) gtk_widget_queue_resize(GTK_WIDGET(entry->view));
        return G_SOURCE_REMOVE;
      },
      &e);
}

// Once the pet is on the layer, the page shows nothing but the card: the
// view is drawn only there. Drawn elsewhere it would be for nothing, and
// WebKit drops its backing store ten seconds after a paint, so the pet's
// next frame would have the web process paint the whole screen again.
gboolean GtkShell::on_page_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  if (e->pet && e->pet->used() && !e->page_draws_pet) {
    const auto& card = e->pet->frame().card;
    if (!card) return TRUE;
    const GdkRectangle shown = card_area(*card);
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip) || !gdk_rectangle_intersect(&clip, &shown, nullptr)) return TRUE;
    cairo_rectangle(cr, shown.x, shown.y, shown.width, shown.height);
    cairo_clip(cr);
  }
  // Without compositing WebKit copies its pixels onto the window, clear ones
  // too, which would wipe out the pet beneath: blend them over it instead.
  cairo_push_group(cr);
  GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  return TRUE;
}

// A page that cannot use the layer draws the pet on its own canvas, which
// moves every frame: that needs compositing to leave no trail.
void GtkShell::composite_page(WindowEntry& e) {
  if (!e.view) return;
  if (!e.page_draws_pet) {
    e.page_draws_pet = true;
    gtk_widget_queue_draw(GTK_WIDGET(e.view));
  }
  composite_view(e.view);
}

void GtkShell::on_page_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit";
  // Whatever its last frame held (the whole output, a locked pointer) goes with it.
  if (e->wayland && e->pet) e->wayland->page_gone(*e->pet);
  // A dead page is a pet gone for good: load it again, as at start. A page
  // that keeps dying is left alone instead of restarted in a loop.
  const gint64 now = g_get_monotonic_time();
  auto& restarts = e->page_restarts_us;
  std::erase_if(restarts, [now](gint64 t) { return now - t > kPageRestartWindowUs; });
  if (restarts.size() >= kPageRestartsPerWindow) {
    std::fprintf(stderr, "nappity: the web process of the %s page %s again; not loading it again\n",
                 e->label.c_str(), why);
    return;
  }
  restarts.push_back(now);
  std::fprintf(stderr, "nappity: the web process of the %s page %s; loading the page again\n", e->label.c_str(),
               why);
  webkit_web_view_reload(view);
}

gboolean GtkShell::on_cursor_tick(gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  auto p = e->shell->cursor_position();
  if (!p) return G_SOURCE_CONTINUE;
  const app::Point now = p.value();
  if (e->cursor_sent && e->cursor_sent->x == now.x && e->cursor_sent->y == now.y) return G_SOURCE_CONTINUE;
  e->cursor_sent = now;
  (void)dispatch(*e, "cursor-moved", "{\"x\":" + std::to_string(now.x) + ",\"y\":" + std::to_string(now.y) + "}");
  return G_SOURCE_CONTINUE;
}

Status GtkShell::build_tray(const app::TrayModel& model) {
  if (tray_) return ok();
  auto tray = std::make_unique<SniTray>(
      model, [this](std::string_view id) { if (callbacks_.menu_choice) callbacks_.menu_choice(*this, id); },
      [this](const app::TrayClick& click) { if (callbacks_.tray_click) callbacks_.tray_click(*this, click); });
  if (auto s = tray->start(); !s) return s;
  tray_ = std::move(tray);
  return ok();
}

bool GtkShell::has_tray(std::string_view id) const { return tray_ && tray_->id() == id; }

Status GtkShell::set_tray_tooltip(std::string_view id, std::string_view text) {
  if (!has_tray(id)) return fail("no tray icon " + std::string(id));
  return tray_->set_tooltip(text);
}

Status GtkShell::set_menu_item_label(std::string_view item_id, std::string_view label) {
  if (!tray_) return fail("no tray menu");
  return tray_->set_label(item_id, label);
}

Status GtkShell::set_menu_item_checked(std::string_view item_id, bool checked) {
  if (!tray_) return fail("no tray menu");
  return tray_->set_checked(item_id, checked);
}

Result<bool> GtkShell::autostart_is_enabled() { return shell::autostart_is_enabled(); }
Status GtkShell::autostart_enable() { return shell::autostart_enable(); }
Status GtkShell::autostart_disable() { return shell::autostart_disable(); }
Result<std::filesystem::path> GtkShell::config_folder() { return shell::config_folder(); }

void GtkShell::quit(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_.get()));
}

}  // namespace nappity::shell
