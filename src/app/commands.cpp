#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "config/config.hpp"
#include "settings/strict_json.hpp"
#include "settings/utf8.hpp"

namespace nappity::app {

using json = nlohmann::ordered_json;

namespace {

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Arguments are decoded before any command body runs.
class Args {
 public:
  Args(std::string_view command, const json& args) : command_(command), args_(args) {}

  Result<const json*> member(const char* key) const {
    auto it = args_.find(key);
    if (it == args_.end()) return fail_of<const json*>(key, "is missing");
    if (it->is_null()) return fail_of<const json*>(key, "must not be null");
    return Result<const json*>::ok(&*it);
  }
  Result<std::string> string(const char* key) const {
    auto m = member(key);
    if (!m) return Result<std::string>::fail(m.error());
    if (!m.value()->is_string()) return fail_of<std::string>(key, "must be a string");
    return Result<std::string>::ok(m.value()->get<std::string>());
  }
  Result<bool> boolean(const char* key) const {
    auto m = member(key);
    if (!m) return Result<bool>::fail(m.error());
    if (!m.value()->is_boolean()) return fail_of<bool>(key, "must be a boolean");
    return Result<bool>::ok(m.value()->get<bool>());
  }
  Result<double> number(const char* key) const {
    auto m = member(key);
    if (!m) return Result<double>::fail(m.error());
    if (!m.value()->is_number()) return fail_of<double>(key, "must be a number");
    const double v = m.value()->get<double>();
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return fail_of<double>(key, "is out of range");
    return Result<double>::ok(v);
  }
  Result<int> pixels(const char* key, int least, int most = std::numeric_limits<int>::max()) const {
    auto n = number(key);
    if (!n) return Result<int>::fail(n.error());
    const auto v = static_cast<int>(std::lround(n.value()));
    if (v < least || v > most)
      return fail_of<int>(key, ("must be from " + std::to_string(least) + " to " + std::to_string(most)).c_str());
    return Result<int>::ok(v);
  }
  Result<std::string> text(const char* key, std::size_t max_chars) const {
    auto s = string(key);
    if (!s) return s;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.value().size(); i += utf8::next(s.value(), i).length)
      if (++chars > max_chars)
        return fail_of<std::string>(key, ("is longer than " + std::to_string(max_chars) + " characters").c_str());
    return s;
  }
  template <typename T>
  Result<T> fail_of(const char* key, const char* what) const {
    return Result<T>::fail("invalid argument `" + std::string(key) + "` of command `" + std::string(command_) + "`: " +
                           what);
  }

 private:
  std::string_view command_;
  const json& args_;
};

json ok_null() { return json(nullptr); }

// Event names as the pages use them: letters, digits and - / : _
bool is_event_name(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

json settings_json(const Settings& s) { return json::parse(encode_settings_json(s)); }

json point_json(Point p) { return json{{"x", p.x}, {"y", p.y}}; }
json size_json(Size s) { return json{{"width", s.width}, {"height", s.height}}; }

json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return json(nullptr);
  return json{{"name", m->name},
              {"scaleFactor", m->scale_factor},
              {"position", point_json(m->position)},
              {"size", size_json(m->size)},
              {"workArea", {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}}};
}

Result<json> from_status(const Status& s) {
  if (!s) return Result<json>::fail(s.error());
  return Result<json>::ok(ok_null());
}

#define NAPPITY_TRY(var, expr)                                        \
  auto var##_result = (expr);                                         \
  if (!var##_result) return Result<json>::fail(var##_result.error()); \
  auto var = std::move(var##_result.value())

Result<json> save_settings(Shell& shell, AppState& state, const Args& args) {
  NAPPITY_TRY(raw, args.member("settings"));
  auto decoded = decode_settings_json(dump(*raw));
  if (!decoded) return args.fail_of<json>("settings", decoded.error().c_str());
  if (!state.store) return Result<json>::fail("the settings are not loaded yet");
  bool written = false;  // the store announces only what it has written
  auto saved = state.store->save(decoded.value(), [&shell, &written](const Settings& s) {
    written = true;
    return shell.emit_all("settings-changed", dump(settings_json(s)));
  });
  // The tray warns while saving fails.
  if (state.settings_unsaved == written) {
    state.settings_unsaved = !written;
    show_tray_status(shell, state);
  }
  if (!saved) return Result<json>::fail(saved.error());
  return Result<json>::ok(settings_json(saved.value()));
}

}  // namespace

Result<json> handle_command(Shell& shell, AppState& state, std::string_view label, std::string_view command,
                            const json& args_json) {
  const Args args(command, args_json);
  if (command == "get_settings") {
    if (!state.store) return Result<json>::fail("the settings are not loaded yet");
    return Result<json>::ok(settings_json(state.store->get()));
  }
  if (command == "save_settings") return save_settings(shell, state, args);
  if (command == "set_tray_status") {
    NAPPITY_TRY(text, args.text("text", kMaxTrayTextChars));
    NAPPITY_TRY(paused, args.boolean("paused"));
    set_tray_status(shell, state, text, paused);
    // The settings window repeats the status line and the pause switch on
    // desktops that show no tray.
    if (shell.has_window(kSettingsLabel))
      (void)shell.emit_all("tray-status", dump(json{{"text", text}, {"paused", paused}, {"tray", shell.tray_visible()}}));
    return Result<json>::ok(ok_null());
  }
  if (command == "open_settings") {
    open_settings_window(shell);
    return Result<json>::ok(ok_null());
  }
  if (command == "system_status") {
    status::SystemStatus s;
    if (state.probe) s = status::read_system_status(*state.probe);
    return Result<json>::ok(json::parse(status::encode_system_status(s)));
  }
  if (command == "quit_app") {
    shell.quit(0);
    return Result<json>::ok(ok_null());
  }

  // The caller's own window.
  if (command == "window_cursor_position") {
    NAPPITY_TRY(p, shell.cursor_position());
    return Result<json>::ok(point_json(p));
  }
  if (command == "window_monitor_from_point") {
    NAPPITY_TRY(x, args.pixels("x", std::numeric_limits<int>::min()));
    NAPPITY_TRY(y, args.pixels("y", std::numeric_limits<int>::min()));
    NAPPITY_TRY(m, shell.monitor_at({x, y}));
    return Result<json>::ok(monitor_json(m));
  }
  if (command == "window_primary_monitor") {
    NAPPITY_TRY(m, shell.primary_monitor());
    return Result<json>::ok(monitor_json(m));
  }
  if (command == "window_set_position") {
    NAPPITY_TRY(x, args.pixels("x", -kMaxCoordinate, kMaxCoordinate));
    NAPPITY_TRY(y, args.pixels("y", -kMaxCoordinate, kMaxCoordinate));
    return from_status(shell.set_position(label, {x, y}));
  }
  if (command == "window_set_size") {
    NAPPITY_TRY(w, args.pixels("width", 1, kMaxWindowSide));
    NAPPITY_TRY(h, args.pixels("height", 1, kMaxWindowSide));
    return from_status(shell.set_size(label, {w, h}));
  }
  if (command == "window_show") return from_status(shell.show(label));
  if (command == "window_set_ignore_cursor_events") {
    NAPPITY_TRY(ignore, args.boolean("ignore"));
    return from_status(shell.set_ignore_cursor_events(label, ignore));
  }
  if (command == "window_set_cursor_position") {
    NAPPITY_TRY(x, args.number("x"));
    NAPPITY_TRY(y, args.number("y"));
    if (std::fabs(x) > kMaxWindowSide) return args.fail_of<json>("x", "is out of range");
    if (std::fabs(y) > kMaxWindowSide) return args.fail_of<json>("y", "is out of range");
    return from_status(shell.set_cursor_position(label, x, y));
  }

  if (command == "settings_notice") {
    // Told once: the page that asks first shows it.
    json notice = state.settings_notice.empty() ? json(nullptr) : json(state.settings_notice);
    state.settings_notice.clear();
    return Result<json>::ok(std::move(notice));
  }

  // The overlay's pet layer; a refused frame is told apart from a shell without one.
  if (command == "pet_frame" || command == "cursor_watch") {
    if (label != config::app_config().pet_window.label)
      return Result<json>::fail("command `" + std::string(command) + "` is only for the overlay window");
    if (command == "cursor_watch") {
      NAPPITY_TRY(ms, args.number("ms"));
      return from_status(shell.cursor_watch(label, static_cast<int>(std::clamp(std::lround(ms), 16L, 1000L))));
    }
    auto frame = petdraw::decode_frame(args_json);
    if (!frame) return Result<json>::fail("frame refused: " + frame.error());
    return from_status(shell.pet_frame(label, std::move(frame.value())));
  }

  if (command == "autostart_is_enabled") {
    NAPPITY_TRY(on, shell.autostart_is_enabled());
    return Result<json>::ok(json(on));
  }
  if (command == "autostart_enable") return from_status(shell.autostart_enable());
  if (command == "autostart_disable") return from_status(shell.autostart_disable());

  return Result<json>::fail("unknown command `" + std::string(command) + "`");
}

std::string handle_bridge_message(Shell& shell, AppState& state, std::string_view label, bool own_origin,
                                  std::string_view message) {
  auto err = [](const std::string& text) { return dump(json{{"err", text}}); };
  if (message.size() > kMaxMessageBytes) return err("message refused: larger than 1 MiB");
  if (!own_origin) return err("message refused: the page is not one of the program's own");
  if (!config::label_is_permitted(label)) return err("message refused: window `" + std::string(label) + "` has no access");

  // Bounded nesting, one value per key: `{"cmd":"get_settings","cmd":"quit_app"}` means nothing.
  auto parsed = parse_strict_json(message);
  if (!parsed) return err("message refused: " + parsed.error());
  const json& m = parsed.value();
  if (!m.is_object()) return err("message refused: not a JSON object");

  if (auto cmd = m.find("cmd"); cmd != m.end()) {
    if (!cmd->is_string()) return err("message refused: command name must be a string");
    json args = json::object();
    if (auto a = m.find("args"); a != m.end() && !a->is_null()) {
      if (!a->is_object()) return err("invalid arguments of command `" + cmd->get<std::string>() + "`: not an object");
      args = *a;
    }
    auto r = handle_command(shell, state, label, cmd->get<std::string>(), args);
    if (!r) return err(r.error());
    return dump(json{{"ok", r.value()}});
  }

  if (auto ev = m.find("emit"); ev != m.end()) {
    if (!ev->is_string() || !is_event_name(ev->get<std::string>()))
      return err("message refused: invalid event name");
    const auto payload = m.contains("payload") ? m.at("payload") : json(nullptr);
    if (auto s = shell.emit_all(ev->get<std::string>(), dump(payload)); !s) return err(s.error());
    return dump(json{{"ok", nullptr}});
  }

  return err("message refused: neither a command nor an event");
}

}  // namespace nappity::app
