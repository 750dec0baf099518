#include "shell/gtk_shell.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/session.hpp"
#include "i18n/i18n.hpp"
#include "shell/monitors_x11.hpp"
#include "shell/platform.hpp"
#include "webext/scavenger.hpp"

namespace nappity::shell {

namespace {

Status fail(std::string message) { return Status::fail(std::move(message)); }
Status ok() { return Status::ok({}); }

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

// The tray, then the windows, the display server, the web context and the application go,
// in that order.
GtkShell::~GtkShell() {
  for (auto& [label, window] : windows_) window->stop();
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
  display_ = DisplayServer::open(overlay_.title);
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

PageWindow* GtkShell::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<const PageWindow*> GtkShell::windows() const {
  std::vector<const PageWindow*> out;
  for (const auto& [label, window] : windows_) out.push_back(window.get());
  return out;
}

bool GtkShell::has_window(std::string_view label) const { return find(label) != nullptr; }

Status GtkShell::create_window(const app::WindowSpec& spec) {
  if (find(spec.label)) return fail("a window labelled " + spec.label + " exists");
  if (!web_) return fail("the shell is not running");
  const std::string label = spec.label;
  auto window = std::make_unique<PageWindow>(
      *this, *web_, *display_, app_.get(), spec, [this, label](bool own_origin, std::string_view text) {
        return callbacks_.message ? callbacks_.message(*this, label, own_origin, text)
                                  : std::string(R"({"err":"no command handler"})");
      });
  PageWindow* raw = window.get();
  windows_.emplace(spec.label, std::move(window));
  if (spec.visible) {
    gtk_widget_show(GTK_WIDGET(raw->window()));
    if (spec.focus) (void)focus(raw->label());
  }
  return ok();
}

void GtkShell::window_closed(PageWindow& window) {
  const std::string label = window.label();
  windows_.erase(label);
}

Status GtkShell::unminimize(std::string_view label) {
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  w->unminimize();
  return ok();
}

Status GtkShell::show(std::string_view label) {
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  w->show();
  return ok();
}

Status GtkShell::focus(std::string_view label) {
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  w->focus();
  return ok();
}

Result<app::Point> GtkShell::cursor_position() {
  if (!display_) return Result<app::Point>::fail("the shell is not running");
  const PageWindow* overlay = find(overlay_.label);
  return display_->pointer(overlay ? &overlay->surface() : nullptr);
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
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  // The corner stays near the screens: further out, X's 16-bit coordinates wrap.
  const GdkRectangle screen = virtual_screen();
  if (screen.width > 0 &&
      (p.x < screen.x - kPositionMargin || p.x > screen.x + screen.width + kPositionMargin ||
       p.y < screen.y - kPositionMargin || p.y > screen.y + screen.height + kPositionMargin))
    return fail("position " + std::to_string(p.x) + "," + std::to_string(p.y) + " is too far outside the screen");
  return w->set_position(p);
}

Status GtkShell::set_size(std::string_view label, app::Size size) {
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  // Every pixel of a window costs memory in the X server and the web process; no window of
  // ours needs more than the screens hold.
  const GdkRectangle screen = virtual_screen();
  if (screen.width > 0 && (size.width > screen.width || size.height > screen.height))
    return fail("size " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                " is larger than the screen (" + std::to_string(screen.width) + " x " +
                std::to_string(screen.height) + ")");
  return w->set_size(size);
}

Status GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  return w->set_ignore_cursor_events(ignore);
}

Status GtkShell::set_cursor_position(std::string_view label, double x, double y) {
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  return w->set_cursor_position(x, y);
}

Status GtkShell::emit_all(std::string_view event, std::string_view payload_json) {
  Status result = ok();
  for (auto& [label, window] : windows_) {
    // One busy page does not keep the event from the others.
    if (auto s = window->emit(std::string(event), std::string(payload_json)); !s) result = s;
  }
  return result;
}

Status GtkShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  auto* w = find(label);
  if (!w) return fail("no window " + std::string(label));
  return w->emit(std::string(event), std::string(payload_json));
}

Status GtkShell::pet_frame(std::string_view label, petdraw::Frame frame) {
  auto* w = find(label);
  if (!w || !w->pet()) return fail("the window " + std::string(label) + " has no pet layer");
  const bool had_card = w->pet()->frame().card.has_value();
  auto s = w->pet_frame(std::move(frame));
  if (!s) return s;
  if (had_card != w->pet()->frame().card.has_value()) show_notice(*w);
  return s;
}

// A window the desktop may cover hides the card: the reminder goes out as a notice too.
void GtkShell::show_notice(const PageWindow& w) {
  const bool card = w.pet()->frame().card.has_value();
  if (!card || !w.surface().card_may_be_covered()) {
    if (notice_) notice_->close();
    return;
  }
  if (!notice_) {
    const std::string label = w.label();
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
  auto* w = find(label);
  if (!w || !w->pet()) return fail("the window " + std::string(label) + " has no pet layer");
  w->cursor_watch(interval_ms);
  return ok();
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
