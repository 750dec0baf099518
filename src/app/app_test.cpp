/*
 * Drives start-up, the bridge commands, the tray and the settings window against a shell that
 * records what it is asked to do, so no display or toolkit is needed. The fixture holds one
 * FakeShell, one AppState and a scratch folder. Most tests run setup() first, because it fills the
 * store and builds the tray, then pass JSON through handle_bridge_message() and compare the reply
 * with the recordings, the stored settings and the bytes on disk. Window operations and broadcast
 * events are recorded in separate lists, so a refusal test has to look at the list its command
 * would have touched.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace nappity::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Records what the program asked of the shell.
struct FakeShell final : Shell {
  // One text per recorded operation in the order made, such as "size pet 1280x760", so comparing
  // strings checks order and arguments together. Tray, autostart, primary monitor and cursor
  // position calls leave no entry.
  std::vector<std::string> calls;
  // Event name and JSON payload text from emit_all(). emit_to() goes into `calls` instead, without
  // its payload.
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<WindowSpec> created;
  std::vector<petdraw::Frame> frames;
  // Stands in for the list of open windows: create_window() sets it, has_window() reads it, and a
  // test can clear it to act as if the user had closed the window.
  bool settings_open = false;
  bool tray = false;
  // Fails the operations that go through result(). Events, tray texts and autostart still succeed.
  bool fail_window_ops = false;
  bool fail_tray = false;
  // While empty, config_folder() fails; the fixture fills it in SetUp().
  std::optional<fs::path> folder;
  std::string tooltip;
  std::map<std::string, std::string> labels;
  std::map<std::string, bool> checks;
  // -1 means quit() has not been called, which is how the refusal tests see that nothing ran.
  int quit_code = -1;
  bool autostart = false;

  // Records before it decides on failure, so a test can see that a step was tried even though it
  // failed.
  Status result(const std::string& call) {
    calls.push_back(call);
    return fail_window_ops ? Status::fail(call + " failed") : Status::ok({});
  }
  Status create_window(const WindowSpec& spec) override {
    created.push_back(spec);
    // Set before result() runs, so the window counts as open even when creation is made to fail.
    settings_open = spec.label == "settings";
    return result("create " + spec.label);
  }
  // Knows the settings window alone: "pet" answers false here although commands from that window
  // still act on it.
  bool has_window(std::string_view label) const override { return label == "settings" && settings_open; }
  Status unminimize(std::string_view l) override { return result("unminimize " + std::string(l)); }
  Status show(std::string_view l) override { return result("show " + std::string(l)); }
  Status focus(std::string_view l) override { return result("focus " + std::string(l)); }
  Result<Point> cursor_position() override { return Result<Point>::ok({10, 20}); }
  // Succeeds without a monitor, the case in which window_monitor_from_point has to answer null and
  // not an error.
  Result<std::optional<Monitor>> monitor_at(Point p) override {
    calls.push_back("monitor_at " + std::to_string(p.x) + "," + std::to_string(p.y));
    return Result<std::optional<Monitor>>::ok(std::nullopt);
  }
  Result<std::optional<Monitor>> primary_monitor() override {
    Monitor m;
    m.scale_factor = 2;
    m.work_position = {0, 0};
    m.work_size = {2560, 1500};
    return Result<std::optional<Monitor>>::ok(m);
  }
  Status set_position(std::string_view l, Point p) override {
    return result("position " + std::string(l) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  Status set_size(std::string_view l, Size s) override {
    return result("size " + std::string(l) + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  Status set_ignore_cursor_events(std::string_view l, bool i) override {
    return result("ignore " + std::string(l) + (i ? " on" : " off"));
  }
  // The coordinates are left out of the record, so "warp pet" shows that a call got through but
  // not where it pointed.
  Status set_cursor_position(std::string_view l, double, double) override { return result("warp " + std::string(l)); }
  // Bypasses result(): `calls` does not grow, and fail_window_ops has no effect on events.
  Status emit_all(std::string_view e, std::string_view p) override {
    events.emplace_back(e, p);
    return Status::ok({});
  }
  Status emit_to(std::string_view l, std::string_view e, std::string_view) override {
    return result("emit " + std::string(e) + " to " + std::string(l));
  }
  Status pet_frame(std::string_view l, petdraw::Frame f) override {
    frames.push_back(std::move(f));
    return result("frame " + std::string(l));
  }
  Status cursor_watch(std::string_view l, int ms) override {
    return result("watch " + std::string(l) + " " + std::to_string(ms));
  }
  Status build_tray(const TrayModel&) override {
    // Fails before `tray` is set, so has_tray() goes on answering false.
    if (fail_tray) return Status::fail("no tray today");
    tray = true;
    return Status::ok({});
  }
  bool has_tray(std::string_view id) const override { return tray && id == "nappity-tray"; }
  Status set_tray_tooltip(std::string_view, std::string_view t) override {
    tooltip = t;
    return Status::ok({});
  }
  Status set_menu_item_label(std::string_view id, std::string_view l) override {
    labels[std::string(id)] = l;
    return Status::ok({});
  }
  Status set_menu_item_checked(std::string_view id, bool c) override {
    checks[std::string(id)] = c;
    return Status::ok({});
  }
  Result<bool> autostart_is_enabled() override { return Result<bool>::ok(autostart); }
  Status autostart_enable() override {
    autostart = true;
    return Status::ok({});
  }
  Status autostart_disable() override {
    autostart = false;
    return Status::ok({});
  }
  Result<fs::path> config_folder() override {
    if (!folder) return Result<fs::path>::fail("no home");
    return Result<fs::path>::ok(*folder);
  }
  void quit(int code) override { quit_code = code; }
};

// Binary mode keeps the bytes as they are, which the byte-for-byte comparisons need. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// GoogleTest builds a new fixture object for each test, so recordings and state start empty every
// time.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    // Removing it first clears what an aborted run with the same id may have left.
    dir = fs::temp_directory_path() / ("nappity-app-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // Named but not created, so that setup() meets a first run unless the test puts something
    // there.
    shell.folder = dir / "app.nappity.desktop";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Sends as a page of our own origin. Tests that need a foreign origin or malformed text call
  // handle_bridge_message() themselves, since dump() can only produce valid JSON.
  json send(std::string_view label, const json& message) {
    return json::parse(handle_bridge_message(shell, state, label, true, message.dump()));
  }

  fs::path dir;
  FakeShell shell;
  AppState state;
};

// The missing settings file is what makes this a first run. The tests that put a file there
// beforehand expect autostart to stay off, even when that file is unusable.
TEST_F(AppTest, FirstRunWritesDefaultsSwitchesAutostartOnAndOpensSettings) {
  ASSERT_TRUE(setup(shell, state));
  EXPECT_EQ(read_file(*shell.folder / "settings.json"), encode_settings_json(Settings{}));
  EXPECT_TRUE(shell.autostart);
  EXPECT_TRUE(shell.tray);
  ASSERT_EQ(shell.created.size(), 1u);
  EXPECT_EQ(shell.created[0].label, "settings");
}

TEST_F(AppTest, OrdinaryStartWritesNothingAndOpensNoWindow) {
  fs::create_directories(*shell.folder);
  Settings s;
  s.intervalMin = 45;
  const auto text = encode_settings_json(s);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before setup() reads it.
  std::ofstream(*shell.folder / "settings.json", std::ios::binary) << text;
  ASSERT_TRUE(setup(shell, state));
  EXPECT_EQ(state.store->get().intervalMin, 45u);
  EXPECT_FALSE(shell.autostart);
  EXPECT_TRUE(shell.created.empty());
  EXPECT_EQ(read_file(*shell.folder / "settings.json"), text);
}

TEST_F(AppTest, SetupFailsWithoutAFolderOrATray) {
  shell.folder.reset();
  EXPECT_FALSE(setup(shell, state));
  // A fresh state goes with the second shell, because AppState drops second registrations and the
  // failed attempt above has already used the fixture's.
  FakeShell other;
  other.folder = dir / "x";
  other.fail_tray = true;
  AppState st;
  auto s = setup(other, st);
  ASSERT_FALSE(s);
  // Searched for and not compared whole, so setup() may put its own words around the shell's
  // reason.
  EXPECT_NE(s.error().find("no tray today"), std::string::npos);
}

TEST_F(AppTest, SaveAnswersTheCleanedRecordAndTellsEveryPage) {
  ASSERT_TRUE(setup(shell, state));
  // An interval of 0 is raised to 1, and the reply, the event and the file must all carry that 1
  // and not the number sent. `species` is left out of the message, yet the reply still holds it,
  // because the answer is the full record.
  auto reply = send("settings", {{"cmd", "save_settings"}, {"args", {{"settings", {{"intervalMin", 0}}}}}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["intervalMin"], 1);
  EXPECT_EQ(reply["ok"]["species"], "cat");
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].first, "settings-changed");
  EXPECT_EQ(json::parse(shell.events[0].second)["intervalMin"], 1);
  EXPECT_EQ(decode_settings_json(read_file(*shell.folder / "settings.json")).value().intervalMin, 1u);
}

TEST_F(AppTest, BadSaveArgumentsChangeNothingAndSendNoEvent) {
  ASSERT_TRUE(setup(shell, state));
  const auto before = read_file(*shell.folder / "settings.json");
  const json cases[] = {
      json::object(),                                  // missing
      {{"settings", nullptr}},                         // null
      {{"settings", {{"intervalMin", "5"}}}},          // wrong type inside
      {{"settings", {{"autoQuiet", nullptr}}}},        // null inside
      {{"settings", "cat"}},                           // not a record
  };
  for (const auto& args : cases) {
    auto reply = send("settings", {{"cmd", "save_settings"}, {"args", args}});
    EXPECT_TRUE(reply.contains("err")) << args.dump();
  }
  EXPECT_TRUE(shell.events.empty());
  // Memory and disk are checked apart, since a record applied halfway could change one and leave
  // the other.
  EXPECT_EQ(state.store->get(), Settings{});
  EXPECT_EQ(read_file(*shell.folder / "settings.json"), before);
}

TEST_F(AppTest, MessagesAreRefusedBeforeAnythingRuns) {
  ASSERT_TRUE(setup(shell, state));
  // quit_app is used because its effect is easy to see: if a refused message ran after all,
  // `quit_code` would no longer be -1.
  const std::string quit = json{{"cmd", "quit_app"}}.dump();
  // In order: an unknown window, a foreign origin, JSON cut short, an array in place of an object,
  // a message over the size limit, a command that is not a string, arguments that are not an
  // object, an unknown command and a malformed event name. The padding alone is kMaxMessageBytes
  // long, so the text around it puts the message over the limit.
  struct Case {
    std::string label;
    bool own_origin;
    std::string message;
  } cases[] = {
      {"intruder", true, quit},
      {"pet", false, quit},
      {"pet", true, "{\"cmd\":\"quit_app\""},
      {"pet", true, "[\"quit_app\"]"},
      {"pet", true, json{{"cmd", "quit_app"}, {"pad", std::string(kMaxMessageBytes, 'x')}}.dump()},
      {"pet", true, json{{"cmd", 5}}.dump()},
      {"pet", true, json{{"cmd", "quit_app"}, {"args", "x"}}.dump()},
      {"pet", true, json{{"cmd", "rm_rf"}}.dump()},
      {"pet", true, json{{"emit", "bad name!"}}.dump()},
  };
  for (const auto& c : cases) {
    auto reply = json::parse(handle_bridge_message(shell, state, c.label, c.own_origin, c.message));
    // Cut to 80 characters so that a failure does not print the oversized message.
    EXPECT_TRUE(reply.contains("err")) << c.message.substr(0, 80);
  }
  EXPECT_EQ(shell.quit_code, -1);
  EXPECT_TRUE(shell.events.empty());
  // The counterpart: the same command from a known window and our own origin does run. A command
  // without a result answers {"ok": null}.
  EXPECT_EQ(send("pet", {{"cmd", "quit_app"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(shell.quit_code, 0);
}

// `depth` nested containers in all: the message, its arguments, then arrays.
std::string nested_message(std::size_t depth) {
  // The message and its arguments take two levels, so depth 10 leaves 8 arrays. `depth` must be at
  // least 3: at 2 the key `x` would have no value, and below that the unsigned subtraction wraps.
  const std::size_t arrays = depth - 2;
  return R"({"cmd":"quit_app","args":{"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}}";
}

TEST_F(AppTest, DeepOrAmbiguousMessagesAreRefusedAndNothingRuns) {
  ASSERT_TRUE(setup(shell, state));
  // Depths 64 and 65 pin both sides of the limit. The 200000 brackets are not closed, yet the
  // error is about depth, so the limit has to act before the end of the text is reached. The NUL
  // is reported at byte 18 because {"cmd":"quit_app"} fills bytes 0 to 17. Duplicate keys are
  // refused at the top and inside the arguments alike.
  struct Case {
    std::string message;
    const char* error;  // empty: accepted
  } cases[] = {
      {nested_message(10), ""},
      {nested_message(64), ""},
      {nested_message(65), "message refused: nested deeper than 64 levels"},
      {nested_message(100000), "message refused: nested deeper than 64 levels"},
      {R"({"emit":"tray-action","payload":)" + std::string(200000, '[') + "}", "message refused: nested deeper"},
      {R"({"cmd":"get_settings","cmd":"quit_app"})", "message refused: duplicate key \"cmd\""},
      {R"({"cmd":"quit_app","args":{"a":{"k":1,"k":2}}})", "message refused: duplicate key \"k\""},
      {std::string(R"({"cmd":"quit_app"})") + '\0', "message refused: NUL byte at byte 18"},
      {R"({"cmd":"quit_app"} {})", "message refused: not valid JSON"},
  };
  for (const auto& c : cases) {
    // Reset for each case, because an accepted one leaves 0 behind and would make the next refusal
    // look as if it had run.
    shell.quit_code = -1;
    const auto reply = json::parse(handle_bridge_message(shell, state, "pet", true, c.message));
    if (*c.error) {
      ASSERT_TRUE(reply.contains("err")) << c.message.substr(0, 60);
      // Compared by prefix, as some cases give just the beginning of the error.
      EXPECT_TRUE(reply["err"].get<std::string>().starts_with(c.error)) << reply.dump();
      EXPECT_EQ(shell.quit_code, -1) << c.message.substr(0, 60);
    } else {
      EXPECT_EQ(reply, json({{"ok", nullptr}})) << c.message.substr(0, 60);
      EXPECT_EQ(shell.quit_code, 0);
    }
  }
  EXPECT_TRUE(shell.events.empty());
  // A deep value within the limit travels through save and events whole.
  const std::string deep = std::string(60, '[') + std::string(60, ']');
  // The 60 arrays and the message object make 61 levels. In the save below, the message, its
  // arguments and the settings record add three, which makes 63, still within 64.
  EXPECT_EQ(json::parse(handle_bridge_message(shell, state, "pet", true,
                                              R"({"emit":"deep","payload":)" + deep + "}")),
            json({{"ok", nullptr}}));
  ASSERT_EQ(shell.events.size(), 1u);
  // The payload has no spaces to lose, so it must come out exactly as it went in.
  EXPECT_EQ(shell.events[0].second, deep);
  const auto saved = json::parse(handle_bridge_message(
      shell, state, "pet", true, R"({"cmd":"save_settings","args":{"settings":{"breakMin":5,"x":)" + deep + "}}}"));
  // The unknown key `x` does not make the save fail; the known field beside it is still taken.
  EXPECT_EQ(saved["ok"]["breakMin"], 5) << saved.dump();
}

TEST_F(AppTest, WindowOperationsAndTrayTextsHaveRanges) {
  ASSERT_TRUE(setup(shell, state));
  shell.calls.clear();
  // 64 characters of three UTF-8 bytes each are 192 bytes, so accepting this text shows that the
  // limit counts characters and not bytes.
  const std::string cat64 = [] {
    std::string t;
    for (int i = 0; i < 64; ++i) t += "貓";
    return t;
  }();
  // Pairs a value on the limit with one just past it: 16384 and 16385 for a side, -32767 and
  // -32768 for a window position. The pointer may go to negative coordinates, but no further than
  // 16384 either way. The 900 KiB text is below the 1 MiB message limit, so its refusal comes from
  // the tray text check.
  struct Case {
    const char* cmd;
    json args;
    bool ok;
  } cases[] = {
      {"window_set_size", {{"width", 16384}, {"height", 1}}, true},
      {"window_set_size", {{"width", 16385}, {"height", 1}}, false},
      {"window_set_size", {{"width", 1}, {"height", 32767}}, false},
      {"window_set_size", {{"width", 0}, {"height", 10}}, false},
      {"window_set_position", {{"x", -32767}, {"y", 32767}}, true},
      {"window_set_position", {{"x", -32768}, {"y", 0}}, false},
      {"window_set_position", {{"x", 0}, {"y", 1e9}}, false},
      {"window_set_cursor_position", {{"x", -16384}, {"y", 16384}}, true},
      {"window_set_cursor_position", {{"x", 16385}, {"y", 0}}, false},
      {"set_tray_status", {{"text", cat64}, {"paused", false}}, true},
      {"set_tray_status", {{"text", cat64 + "!"}, {"paused", false}}, false},
      {"set_tray_status", {{"text", std::string(900 * 1024, 'x')}, {"paused", false}}, false},
  };
  for (const auto& c : cases) {
    // Both are noted before sending: a refused window operation would show in `calls`, while a
    // refused tray text would show in the tooltip.
    const auto before = shell.calls.size();
    const auto tooltip = shell.tooltip;
    const auto reply = send("pet", {{"cmd", c.cmd}, {"args", c.args}});
    EXPECT_EQ(reply.contains("ok"), c.ok) << c.cmd << " " << c.args.dump().substr(0, 80) << " -> " << reply.dump();
    if (!c.ok) {
      EXPECT_EQ(shell.calls.size(), before) << c.cmd;
      EXPECT_EQ(shell.tooltip, tooltip) << c.cmd;
    }
  }
  // The accepted text is still in place after the two refused ones that followed it.
  EXPECT_EQ(shell.tooltip, "Nappity · " + cat64);
  // The error has to name the argument, the command and the allowed range.
  EXPECT_EQ(send("pet", {{"cmd", "window_set_size"}, {"args", {{"width", 16385}, {"height", 1}}}})["err"],
            "invalid argument `width` of command `window_set_size`: must be from 1 to 16384");
}

TEST_F(AppTest, UnusableSettingsFileIsKeptAndTheUserToldOnce) {
  fs::create_directories(*shell.folder);
  // A lone byte E9 before the closing quote is not valid UTF-8, so this file cannot be decoded
  // although the rest of it is well-formed JSON.
  const std::string mine = "{\"species\": \"dog\", \"name\": \"Caf\xE9\"}";
  std::ofstream(*shell.folder / "settings.json", std::ios::binary) << mine;
  ASSERT_TRUE(setup(shell, state));
  EXPECT_FALSE(shell.autostart);  // not a first run
  EXPECT_EQ(state.store->get(), Settings{});
  EXPECT_EQ(read_file(*shell.folder / "settings.json"), encode_settings_json(Settings{}));
  fs::path kept;
  // Looked up by its beginning, since the rest of the name is chosen when the file is set aside.
  for (const auto& e : fs::directory_iterator(*shell.folder))
    if (e.path().filename().string().starts_with("settings.json.broken-")) kept = e.path();
  ASSERT_FALSE(kept.empty());
  // The set-aside file must hold the user's exact bytes, the undecodable one included.
  EXPECT_EQ(read_file(kept), mine);
  ASSERT_EQ(shell.created.size(), 1u);  // the settings window tells the user
  EXPECT_EQ(shell.created[0].label, "settings");
  const auto notice = send("settings", {{"cmd", "settings_notice"}});
  EXPECT_EQ(notice["ok"], "設定檔無法讀取，已改用預設設定。原本的檔案保留在：" + kept.string());
  // The first request took the notice out of the state, so the second finds nothing.
  EXPECT_EQ(send("settings", {{"cmd", "settings_notice"}}), json({{"ok", nullptr}}));
  // The defaults were written without trouble, so the tray has nothing to warn about.
  EXPECT_FALSE(state.settings_unsaved);
}

TEST_F(AppTest, FailedSaveChangesNothingAndTheTrayWarnsUntilASaveSucceeds) {
  ASSERT_TRUE(setup(shell, state));
  // The open settings window also hears every tray status; only saves count here.
  const auto changes = [&] {
    return std::count_if(shell.events.begin(), shell.events.end(),
                         [](const auto& e) { return e.first == "settings-changed"; });
  };
  EXPECT_EQ(send("pet", {{"cmd", "set_tray_status"}, {"args", {{"text", "12:00"}, {"paused", false}}}}),
            json({{"ok", nullptr}}));
  const fs::path file = *shell.folder / "settings.json";
  const std::string before = read_file(file);
  fs::remove(file);
  // A folder under the file's name blocks the final rename. Unlike a read-only permission, this
  // also stops a test run as root. The file has to go first, because create_directory() does not
  // replace it.
  fs::create_directory(file);  // every write now fails

  const json dog = {{"cmd", "save_settings"}, {"args", {{"settings", {{"species", "dog"}}}}}};
  const auto failed = send("settings", dog);
#ifdef _WIN32
  // Windows refuses to rename over a folder as "access denied", in the system's words.
  EXPECT_NE(failed["err"].get<std::string>().find("(error 5)"), std::string::npos) << failed;
#else
  EXPECT_EQ(failed["err"], std::generic_category().message(EISDIR));
#endif
  // The store must keep its old record when the write fails, and no page may be told of a change
  // that did not happen.
  EXPECT_EQ(state.store->get(), Settings{});
  EXPECT_EQ(changes(), 0);
  // No new status was pushed since 12:00, so the failed save itself has to redraw the tray from
  // the remembered text.
  EXPECT_EQ(shell.labels["status"], "設定無法儲存 · 距離下次休息：12:00");
  EXPECT_EQ(shell.tooltip, "Nappity · 設定無法儲存 · 12:00");
  EXPECT_EQ(send("pet", {{"cmd", "set_tray_status"}, {"args", {{"text", "11:59"}, {"paused", true}}}}),
            json({{"ok", nullptr}}));
  // A new countdown replaces the text but leaves the warning, which depends on saving alone.
  EXPECT_EQ(shell.labels["status"], "設定無法儲存 · 距離下次休息：11:59");

  // With the folder gone the name is free again, and the same message now succeeds.
  fs::remove(file);
  const auto saved = send("settings", dog);
  EXPECT_EQ(saved["ok"]["species"], "dog");
  EXPECT_EQ(state.store->get().species, "dog");
  EXPECT_EQ(changes(), 1);
  // The successful save redraws the tray with the last pushed text, 11:59, and without the
  // warning. The pause mark pushed along with that text must survive too.
  EXPECT_EQ(shell.labels["status"], "距離下次休息：11:59");
  EXPECT_EQ(shell.tooltip, "Nappity · 11:59");
  EXPECT_TRUE(shell.checks["pause"]);
  EXPECT_NE(read_file(file), before);
}

TEST_F(AppTest, DefaultsThatCannotBeWrittenWarnAtOnce) {
  fs::create_directories(dir);
  // A plain file where the folder should be makes writing below it fail with ENOTDIR. Start-up
  // must still succeed, running on defaults held in memory.
  std::ofstream(*shell.folder, std::ios::binary) << "not a folder";
  ASSERT_TRUE(setup(shell, state));
  EXPECT_TRUE(state.settings_unsaved);
  // No page has pushed a status yet, so the text is the initial value of `tray_text`.
  EXPECT_EQ(shell.labels["status"], "設定無法儲存 · 距離下次休息：--:--");
  const auto notice = send("settings", {{"cmd", "settings_notice"}});
  EXPECT_EQ(notice["ok"], "設定無法寫入，這次的變更不會保留。原因：" + std::generic_category().message(ENOTDIR));
}

TEST_F(AppTest, TrayStatusSetsTooltipStatusLineAndCheckMark) {
  set_tray_status(shell, state, "12:00", false);  // before the tray: nothing, no failure
  EXPECT_TRUE(shell.tooltip.empty());
  ASSERT_TRUE(setup(shell, state));
  EXPECT_EQ(send("pet", {{"cmd", "set_tray_status"}, {"args", {{"text", "24:59"}, {"paused", true}}}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(shell.tooltip, "Nappity · 24:59");
  EXPECT_EQ(shell.labels["status"], "距離下次休息：24:59");
  EXPECT_TRUE(shell.checks["pause"]);
  // A missing `paused`, a number as text and a 0 in place of false are refused, not converted, and
  // the tooltip below still shows the earlier text.
  for (const json& args : {json{{"text", "1"}}, json{{"text", 1}, {"paused", true}}, json{{"text", "1"}, {"paused", 0}}})
    EXPECT_TRUE(send("pet", {{"cmd", "set_tray_status"}, {"args", args}}).contains("err")) << args.dump();
  EXPECT_EQ(shell.tooltip, "Nappity · 24:59");
}

TEST_F(AppTest, TrayStatusReachesAnOpenSettingsWindowOnly) {
  ASSERT_TRUE(setup(shell, state));
  // Start-up was a first run and opened the settings window, so it is marked closed by hand before
  // the first half.
  shell.settings_open = false;
  shell.events.clear();
  const json args{{"text", "03:00"}, {"paused", false}};
  EXPECT_EQ(send("pet", {{"cmd", "set_tray_status"}, {"args", args}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(shell.events.empty());
  shell.settings_open = true;
  EXPECT_EQ(send("pet", {{"cmd", "set_tray_status"}, {"args", {{"text", "已暫停"}, {"paused", true}}}}),
            json({{"ok", nullptr}}));
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].first, "tray-status");
  // The event adds `tray` to the text and the pause flag; it is true here because setup() built
  // one.
  EXPECT_EQ(json::parse(shell.events[0].second), json({{"text", "已暫停"}, {"paused", true}, {"tray", true}}));
}

TEST_F(AppTest, MenuChoicesAndClicks) {
  // These handlers take just the shell, so no setup() is needed. Both pause choices send the same
  // "toggle-pause": the menu handler holds no pause state and leaves the decision to the page that
  // hears the event. The disabled status line and an unknown id do nothing.
  handle_menu_choice(shell, "remind-now");
  handle_menu_choice(shell, "pause");
  handle_menu_choice(shell, "pause");
  handle_menu_choice(shell, "status");
  handle_menu_choice(shell, "bogus");
  using E = std::pair<std::string, std::string>;
  EXPECT_EQ(shell.events, (std::vector<E>{{"tray-action", "\"remind-now\""},
                                          {"tray-action", "\"toggle-pause\""},
                                          {"tray-action", "\"toggle-pause\""}}));
  EXPECT_TRUE(shell.created.empty());
  EXPECT_EQ(shell.quit_code, -1);

  // Of the clicks tried here, a single left click opens the window, and it does so on release.
  // Other buttons, the press itself and a double click are ignored.
  for (auto b : {MouseButton::right, MouseButton::middle})
    handle_tray_click(shell, {b, ButtonState::up, TrayEventKind::click});
  handle_tray_click(shell, {MouseButton::left, ButtonState::down, TrayEventKind::click});
  handle_tray_click(shell, {MouseButton::left, ButtonState::up, TrayEventKind::double_click});
  EXPECT_TRUE(shell.created.empty());
  handle_tray_click(shell, {MouseButton::left, ButtonState::up, TrayEventKind::click});
  // The click has already opened the window, so this choice brings it forward and does not create
  // another.
  handle_menu_choice(shell, "settings");
  ASSERT_EQ(shell.created.size(), 1u);  // the second road finds the open window
  EXPECT_EQ(shell.calls.back(), "focus settings");
  handle_menu_choice(shell, "quit");
  EXPECT_EQ(shell.quit_code, 0);
}

TEST_F(AppTest, SettingsWindowIsCreatedOnceAndBroughtBackInOrder) {
  open_settings_window(shell);
  ASSERT_EQ(shell.created.size(), 1u);
  const auto& s = shell.created[0];
  EXPECT_EQ(s.page, "settings.html");
  EXPECT_EQ(s.title, "Nappity 設定");
  EXPECT_EQ(std::tie(s.width, s.height, s.min_width, s.min_height), std::make_tuple(460, 720, 400, 520));
  EXPECT_TRUE(s.centered && s.resizable && s.visible && s.focus && s.decorations);
  shell.calls.clear();
  // With these failures on, the calls below show that a failed unminimize does not keep the window
  // from being shown and focused.
  shell.fail_window_ops = true;  // each step is still tried
  open_settings_window(shell);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"unminimize settings", "show settings", "focus settings"}));
  EXPECT_EQ(shell.created.size(), 1u);
}

TEST_F(AppTest, WindowOperationsDecodeArgumentsAndActOnTheCallersWindow) {
  EXPECT_EQ(send("pet", {{"cmd", "window_set_position"}, {"args", {{"x", 100}, {"y", -20}}}}), json({{"ok", nullptr}}));
  // The fractional width 1280.4 reaches the shell as the whole number 1280.
  EXPECT_EQ(send("pet", {{"cmd", "window_set_size"}, {"args", {{"width", 1280.4}, {"height", 760}}}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(send("pet", {{"cmd", "window_set_ignore_cursor_events"}, {"args", {{"ignore", true}}}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"position pet 100,-20", "size pet 1280x760", "ignore pet on"}));
  shell.calls.clear();
  for (const json& m : {json{{"cmd", "window_set_position"}, {"args", {{"x", "1"}, {"y", 2}}}},
                        json{{"cmd", "window_set_size"}, {"args", {{"width", 0}, {"height", 2}}}},
                        json{{"cmd", "window_set_ignore_cursor_events"}, {"args", {{"ignore", 1}}}},
                        json{{"cmd", "window_monitor_from_point"}, {"args", {{"x", 1}}}}})
    EXPECT_TRUE(send("pet", m).contains("err")) << m.dump();
  // The refusals must come before the shell is asked; even a monitor query would have left an
  // entry here.
  EXPECT_TRUE(shell.calls.empty());
  auto m = send("pet", {{"cmd", "window_primary_monitor"}});
  // Doubles as a check of the reply's shape: the work area is nested and its keys are in camel
  // case, unlike the fields of Monitor.
  EXPECT_EQ(m["ok"]["scaleFactor"], 2.0);
  EXPECT_EQ(m["ok"]["workArea"]["size"]["width"], 2560);
  // A point on no monitor is a valid answer, given as null, and not an error.
  EXPECT_EQ(send("pet", {{"cmd", "window_monitor_from_point"}, {"args", {{"x", 5}, {"y", 6}}}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(send("pet", {{"cmd", "window_cursor_position"}})["ok"], json({{"x", 10}, {"y", 20}}));
}

TEST_F(AppTest, PagesEmitEventsToEveryPage) {
  // The payload is passed on as JSON text, so a string keeps its quotes. It equals the event the
  // tray menu sends for "remind-now", so listeners need not tell the two apart.
  EXPECT_EQ(send("settings", {{"emit", "tray-action"}, {"payload", "remind-now"}}), json({{"ok", nullptr}}));
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0], std::make_pair(std::string("tray-action"), std::string("\"remind-now\"")));
}

TEST_F(AppTest, PetLayerCommandsComeOnlyFromTheOverlayAndRefusedFramesSayWhy) {
  // `ops` is parsed from text because a brace list such as {"fill"} may turn into a plain string
  // and not an array of one.
  const json frame = {{"box", {10, 20, 30, 40}}, {"card", nullptr}, {"ops", json::parse(R"([["rect",10,20,30,40],["fill"]])")}};
  auto reply = send("pet", {{"cmd", "pet_frame"}, {"args", frame}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  ASSERT_EQ(shell.frames.size(), 1u);
  EXPECT_EQ(shell.frames[0].box, (petdraw::Box{10, 20, 30, 40}));
  EXPECT_EQ(shell.frames[0].list.ops.size(), 2u);

  // A refused frame never reaches the shell, and its answer tells it from an unknown command.
  reply = send("pet", {{"cmd", "pet_frame"}, {"args", {{"box", nullptr}, {"ops", json::parse(R"([["arc",0,0,-1,0,1,0]])")}}}});
  ASSERT_TRUE(reply.contains("err"));
  EXPECT_EQ(reply["err"], "frame refused: op 0 (`arc`): radius must not be negative");
  // The same frame was accepted above, so the sender's label alone causes this refusal.
  reply = send("settings", {{"cmd", "pet_frame"}, {"args", frame}});
  EXPECT_EQ(reply["err"], "command `pet_frame` is only for the overlay window");
  // Still the one frame from the start: neither refusal got as far as the shell.
  EXPECT_EQ(shell.frames.size(), 1u);

  // The interval is made whole and held to 16 to 1000 ms: 1 becomes 16, 33.4 becomes 33 and 5000
  // becomes 1000. Out-of-range numbers are adjusted here, while a value that is not a number is
  // refused.
  for (auto [asked, got] : {std::pair{1.0, 16}, {33.4, 33}, {120.0, 120}, {5000.0, 1000}}) {
    shell.calls.clear();
    reply = send("pet", {{"cmd", "cursor_watch"}, {"args", {{"ms", asked}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(shell.calls, std::vector<std::string>{"watch pet " + std::to_string(got)});
  }
  EXPECT_TRUE(send("pet", {{"cmd", "cursor_watch"}, {"args", {{"ms", "fast"}}}}).contains("err"));
  EXPECT_EQ(send("settings", {{"cmd", "cursor_watch"}, {"args", {{"ms", 50}}}})["err"],
            "command `cursor_watch` is only for the overlay window");
}

TEST(TrayModel, SevenEntriesInOrderWithTheCatFace) {
  const auto m = tray_model();
  EXPECT_EQ(m.id, "nappity-tray");
  EXPECT_EQ(m.tooltip, "Nappity");
  std::vector<std::string> ids;
  // Separators are written as "-" so that their places are checked along with the ids. Those ids
  // must stay equal to the ones handle_menu_choice() accepts.
  for (const auto& i : m.menu) ids.push_back(i.kind == MenuItemKind::separator ? "-" : i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"status", "-", "remind-now", "pause", "settings", "-", "quit"}));
  EXPECT_FALSE(m.menu[0].enabled);
  EXPECT_EQ(m.menu[3].kind, MenuItemKind::check);
  EXPECT_FALSE(m.menu[3].checked);

  ASSERT_EQ(m.icon_rgba.size(), 64u * 64u * 4u);
  // Alpha is the fourth byte of a pixel: for (32, 30) that is (30 * 64 + 32) * 4 + 3 = 7811. The
  // corners must be transparent and the middle of the face opaque.
  auto alpha = [&](int x, int y) { return m.icon_rgba[static_cast<std::size_t>((y * 64 + x) * 4 + 3)]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(63, 63), 0);
  EXPECT_EQ(alpha(32, 30), 255);
}

TEST(TrayModel, TextsInEachLanguage) {
  using i18n::Language;
  const struct {
    Language lang;
    std::vector<std::string> labels;
    std::string title;
  } cases[] = {
      {Language::traditional_chinese,
       {"距離下次休息：--:--", "立刻提醒一次", "暫停提醒（專注模式）", "設定…", "結束Nappity"},
       "Nappity 設定"},
      {Language::english,
       {"Next break: --:--", "Remind me now", "Pause reminders (focus mode)", "Settings…", "Quit Nappity"},
       "Nappity Settings"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> labels;
    // Leaves out the two separators, so five labels remain of the seven entries.
    for (const auto& i : tray_model(c.lang).menu)
      if (i.kind != MenuItemKind::separator) labels.push_back(i.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(settings_window_spec(c.lang).title, c.title);
  }
  EXPECT_EQ(tray_status_line("已暫停", Language::traditional_chinese), "距離下次休息：已暫停");
  EXPECT_EQ(tray_status_line("Paused", Language::english), "Next break: Paused");
  // The page's text goes in as it is, even when it looks like a placeholder.
  EXPECT_EQ(tray_status_line("{time}", Language::english), "Next break: {time}");
}

}  // namespace
}  // namespace nappity::app
