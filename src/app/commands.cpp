/*
 * Turns JSON text sent by a page into calls on the shell and the shared state, and the outcome
 * back into JSON text. handle_bridge_message screens and parses a message; a `cmd` goes through
 * handle_command, which finds the name in kCommands and runs its body, while an `emit` is passed
 * on to the pages. Bodies answer a Result, so a bad argument or a failed shell call travels back
 * as a value and leaves as an `err` object, success as an `ok` object. `with` joins decoding to
 * running, so its body starts only when the values handed to it are good.
 */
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

// Compact output on one line. The `replace` handler puts U+FFFD in place of invalid UTF-8, where
// the default handler would throw, so error texts with odd bytes can still be sent.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Arguments are decoded before any command body runs.
class Args {
 public:
  // Keeps a view and a reference, not copies: the command name and the argument object must
  // outlive this.
  Args(std::string_view command, const json& args) : command_(command), args_(args) {}

  // The pointer leads into the argument object itself, so it is valid only as long as that is.
  // Missing and null get separate messages.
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
    // The limit of 1e9 fits a 32-bit int (at most 2147483647), so the rounding and cast in
    // `pixels` cannot overflow. NaN needs the isfinite test, because comparing it with 1e9 is
    // false.
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return fail_of<double>(key, "is out of range");
    return Result<double>::ok(v);
  }
  // Rounds first, halves away from zero, and checks the range after: 10.5 becomes 11 and -10.5
  // becomes -11, while 0.4 with a least of 1 becomes 0 and is refused.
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
    // Steps by the length of each decoded character, so one of several bytes counts once. Exactly
    // max_chars is accepted, and counting stops at the first character beyond it.
    for (std::size_t i = 0; i < s.value().size(); i += utf8::next(s.value(), i).length)
      if (++chars > max_chars)
        return fail_of<std::string>(key, ("is longer than " + std::to_string(max_chars) + " characters").c_str());
    return s;
  }
  // Command bodies use this too, for checks made after decoding, so that their errors read like
  // the decoder's: "invalid argument `x` of command `window_set_cursor_position`: is out of
  // range". T is whatever the caller has to return.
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
  // Unsigned, because std::isalnum is undefined for the negative values a plain char may hold.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

// Parsed again so that the settings nest in an answer as an object and not as a quoted string.
json settings_json(const Settings& s) { return json::parse(encode_settings_json(s)); }

json point_json(Point p) { return json{{"x", p.x}, {"y", p.y}}; }
json size_json(Size s) { return json{{"width", s.width}, {"height", s.height}}; }

// No monitor is an answer, not an error: the page receives null.
json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return json(nullptr);
  return json{{"name", m->name},
              {"scaleFactor", m->scale_factor},
              {"position", point_json(m->position)},
              {"size", size_json(m->size)},
              {"workArea", {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}}};
}

// A command's answer from what its body returned: a value, a value or error, or a done-or-error.
Result<json> answer(json value) { return Result<json>::ok(std::move(value)); }
// Lets `with` take bodies that already answer a Result, such as a nested `with`, without wrapping
// them twice.
Result<json> answer(Result<json> r) { return r; }
Result<json> answer(const Status& s) {
  if (!s) return Result<json>::fail(s.error());
  return Result<json>::ok(ok_null());
}

// Runs `body` on the values once every one is there; otherwise answers the first error, in order.
template <typename Body, typename... T>
Result<json> with(Body&& body, Result<T>... checked) {
  // The fold goes through the values in parameter order and keeps the first error: when x is
  // missing and y is a string, x is reported. The pointer stays good because `checked` holds the
  // values for the whole call.
  const std::string* error = nullptr;
  ((error || checked ? void() : void(error = &checked.error())), ...);
  if (error) return Result<json>::fail(*error);
  return answer(body(std::move(checked.value())...));
}

// What a command body sees: the shell, the shared state, the calling window and its arguments.
struct Call {
  Shell& shell;
  AppState& state;
  // Window operations are aimed with this label, not with one from the arguments, so a page cannot
  // name another window as their target.
  std::string_view label;
  const Args& args;
  // The undecoded argument object, for pet_frame, whose decoder reads it whole.
  const json& raw;
};

struct Command {
  std::string_view name;
  // A plain function pointer, so table entries may be functions or lambdas without captures.
  Result<json> (*run)(const Call&);
  bool overlay_only = false;  // the overlay's pet layer; any other window is refused
};

Result<json> get_settings(const Call& c) {
  // The store exists only after setup has registered it.
  if (!c.state.store) return Result<json>::fail("the settings are not loaded yet");
  return answer(settings_json(c.state.store->get()));
}

Result<json> save_settings(const Call& c) {
  auto raw = c.args.member("settings");
  if (!raw) return Result<json>::fail(raw.error());
  // Back to text, because the settings decoder takes JSON text and does its own checking.
  auto decoded = decode_settings_json(dump(*raw.value()));
  if (!decoded) return c.args.fail_of<json>("settings", decoded.error().c_str());
  if (!c.state.store) return Result<json>::fail("the settings are not loaded yet");
  bool written = false;  // the store announces only what it has written
  auto saved = c.state.store->save(decoded.value(), [&c, &written](const Settings& s) {
    // Set before the announcement, so a failed broadcast does not count as a failed write.
    written = true;
    c.shell.set_pet_name(s.name);
    return c.shell.emit_all("settings-changed", dump(settings_json(s)));
  });
  // The tray warns while saving fails.
  if (c.state.settings_unsaved == written) {
    // Equal values mean the flag is out of date: unsaved and now written clears it, saved and now
    // not written sets it. Otherwise the tray already shows the right state. The flag changes
    // first because the tray text is built from it.
    c.state.settings_unsaved = !written;
    show_tray_status(c.shell, c.state);
  }
  if (!saved) return Result<json>::fail(saved.error());
  return answer(settings_json(saved.value()));
}

Result<json> set_tray_status_command(const Call& c) {
  return with(
      [&c](std::string text, bool paused) {
        set_tray_status(c.shell, c.state, text, paused);
        // The settings window repeats the status line and the pause switch on
        // desktops that show no tray.
        if (c.shell.has_window(kSettingsLabel))
          (void)c.shell.emit_all("tray-status",
                                 dump(json{{"text", text}, {"paused", paused}, {"tray", c.shell.tray_visible()}}));
        // The tray update and the broadcast are best effort: their failures are dropped and the
        // page still gets success.
        return ok_null();
      },
      c.args.text("text", kMaxTrayTextChars), c.args.boolean("paused"));
}

Result<json> system_status(const Call& c) {
  status::SystemStatus s;
  // Without a probe the default-constructed status is answered, not an error.
  if (c.state.probe) s = status::read_system_status(*c.state.probe);
  return answer(json::parse(status::encode_system_status(s)));
}

Result<json> monitor_from_point(const Call& c) {
  // Negative positions are valid, as for a monitor left of the primary one, so only the 1e9 limit
  // of `number` applies.
  constexpr int kAny = std::numeric_limits<int>::min();
  // The outer `with` decodes the point; the inner one unwraps the shell's answer and turns the
  // monitor into JSON.
  return with([&c](int x, int y) { return with(monitor_json, c.shell.monitor_at({x, y})); },
              c.args.pixels("x", kAny), c.args.pixels("y", kAny));
}

Result<json> set_cursor_position(const Call& c) {
  return with(
      [&c](double x, double y) -> Result<json> {
        // Checked by magnitude, since the position is relative to the window and may be negative.
        // Fractions are kept, unlike in `pixels`.
        if (std::fabs(x) > kMaxWindowSide) return c.args.fail_of<json>("x", "is out of range");
        if (std::fabs(y) > kMaxWindowSide) return c.args.fail_of<json>("y", "is out of range");
        return answer(c.shell.set_cursor_position(c.label, x, y));
      },
      c.args.number("x"), c.args.number("y"));
}

Result<json> settings_notice(const Call& c) {
  // Told once: the page that asks first shows it.
  json notice = c.state.settings_notice.empty() ? json(nullptr) : json(c.state.settings_notice);
  // Cleared only after the copy is made; asking again answers null.
  c.state.settings_notice.clear();
  return answer(std::move(notice));
}

Result<json> pet_frame(const Call& c) {
  // A refused frame is told apart from a shell without a pet layer.
  auto frame = petdraw::decode_frame(c.raw);
  if (!frame) return Result<json>::fail("frame refused: " + frame.error());
  return answer(c.shell.pet_frame(c.label, std::move(frame.value())));
}

// The search takes the first match, so a second entry with the same name would never run. A
// trailing `true` limits the command to the overlay.
constexpr Command kCommands[] = {
    {"get_settings", get_settings},
    {"save_settings", save_settings},
    {"set_tray_status", set_tray_status_command},
    {"open_settings", [](const Call& c) { open_settings_window(c.shell); return answer(ok_null()); }},
    {"system_status", system_status},
    {"quit_app", [](const Call& c) { c.shell.quit(0); return answer(ok_null()); }},

    // The caller's own window.
    {"window_cursor_position", [](const Call& c) { return with(point_json, c.shell.cursor_position()); }},
    {"window_monitor_from_point", monitor_from_point},
    {"window_primary_monitor", [](const Call& c) { return with(monitor_json, c.shell.primary_monitor()); }},
    {"window_set_position",
     [](const Call& c) {
       return with([&c](int x, int y) { return c.shell.set_position(c.label, {x, y}); },
                   c.args.pixels("x", -kMaxCoordinate, kMaxCoordinate),
                   c.args.pixels("y", -kMaxCoordinate, kMaxCoordinate));
     }},
    {"window_set_size",
     [](const Call& c) {
       // A side of 0 is refused, as is a fraction that rounds to 0.
       return with([&c](int w, int h) { return c.shell.set_size(c.label, {w, h}); },
                   c.args.pixels("width", 1, kMaxWindowSide), c.args.pixels("height", 1, kMaxWindowSide));
     }},
    {"window_show", [](const Call& c) { return answer(c.shell.show(c.label)); }},
    {"window_set_ignore_cursor_events",
     [](const Call& c) {
       return with([&c](bool ignore) { return c.shell.set_ignore_cursor_events(c.label, ignore); },
                   c.args.boolean("ignore"));
     }},
    {"window_set_cursor_position", set_cursor_position},
    {"settings_notice", settings_notice},

    // The overlay's pet layer.
    {"pet_frame", pet_frame, true},
    {"cursor_watch",
     [](const Call& c) {
       return with(
           [&c](double ms) {
             // Brought into range instead of refused: 5 becomes 16, 40.6 becomes 41 and 5000
             // becomes 1000.
             return c.shell.cursor_watch(c.label, static_cast<int>(std::clamp(std::lround(ms), 16L, 1000L)));
           },
           c.args.number("ms"));
     },
     true},

    {"autostart_is_enabled",
     [](const Call& c) { return with([](bool on) { return json(on); }, c.shell.autostart_is_enabled()); }},
    {"autostart_enable", [](const Call& c) { return answer(c.shell.autostart_enable()); }},
    {"autostart_disable", [](const Call& c) { return answer(c.shell.autostart_disable()); }},
};

}  // namespace

Result<json> handle_command(Shell& shell, AppState& state, std::string_view label, std::string_view command,
                            const json& args_json) {
  const auto* found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [command](const Command& c) { return c.name == command; });
  if (found == std::end(kCommands)) return Result<json>::fail("unknown command `" + std::string(command) + "`");
  if (found->overlay_only && label != config::app_config().pet_window.label)
    return Result<json>::fail("command `" + std::string(command) + "` is only for the overlay window");
  // `args` and the Call made from it live only for this run, so a body must not keep references to
  // them.
  const Args args(command, args_json);
  return found->run(Call{shell, state, label, args, args_json});
}

std::string handle_bridge_message(Shell& shell, AppState& state, std::string_view label, bool own_origin,
                                  std::string_view message) {
  // The doubled braces make a list holding one pair with a string first, which the library reads
  // as an object: {"err":"..."}.
  auto err = [](const std::string& text) { return dump(json{{"err", text}}); };
  // Size, origin and window are checked before parsing, so a message refused for these is never
  // parsed.
  if (message.size() > kMaxMessageBytes) return err("message refused: larger than 1 MiB");
  if (!own_origin) return err("message refused: the page is not one of the program's own");
  if (!config::label_is_permitted(label)) return err("message refused: window `" + std::string(label) + "` has no access");

  // Bounded nesting, one value per key: `{"cmd":"get_settings","cmd":"quit_app"}` means nothing.
  auto parsed = parse_strict_json(message);
  if (!parsed) return err("message refused: " + parsed.error());
  const json& m = parsed.value();
  if (!m.is_object()) return err("message refused: not a JSON object");

  // `cmd` is looked for first: a message with both `cmd` and `emit` runs the command and the event
  // is ignored.
  if (auto cmd = m.find("cmd"); cmd != m.end()) {
    if (!cmd->is_string()) return err("message refused: command name must be a string");
    // Absent or null `args` become an empty object, so commands without arguments need none and
    // the others report the first member that is missing.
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
    // An event without a payload is sent with null.
    const auto payload = m.contains("payload") ? m.at("payload") : json(nullptr);
    if (auto s = shell.emit_all(ev->get<std::string>(), dump(payload)); !s) return err(s.error());
    return dump(json{{"ok", nullptr}});
  }

  return err("message refused: neither a command nor an event");
}

}  // namespace nappity::app
