/*
 * Checks the parts of the status code that run without a desktop. A fake probe with preset answers
 * goes through read_system_status and encode_system_status, and the resulting JSON is compared as
 * a whole string. The idle tracker is driven with made-up clock values, so no test waits for real
 * time. The full-screen rule is run over a table of windows on two invented monitors. Where the
 * build names the GNOME extension's source, its text is searched for the bus name and object path
 * the program uses.
 */
#include "status/status.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "status/companion.hpp"
#include "status/idle.hpp"
#include "status/window_cover.hpp"

namespace nappity::status {
namespace {

// Returns whatever the test stored in the fields. An untouched probe has no idle time, no route
// and no companion answer, and says false to the rest.
struct FakeProbe final : StatusProbe {
  std::optional<unsigned long long> idle;
  bool full = false, call = false, dnd = false;
  const char* route = nullptr;
  std::optional<bool> companion;
  std::optional<unsigned long long> idle_millis() override { return idle; }
  std::optional<bool> gnome_companion() override { return companion; }
  bool fullscreen() override { return full; }
  bool in_call() override { return call; }
  bool do_not_disturb() override { return dnd; }
  const char* idle_route() override { return route; }
};

TEST(SystemStatus, EncodesTheRecordInKeyOrder) {
  struct Case {
    std::optional<unsigned long long> idle;
    bool full, call, dnd;
    const char* route;
    const char* json;
    // Last and defaulted, so a row can leave it out. Without a value the expected JSON has no
    // gnomeCompanion key at all, whereas a missing idle time or route is still written, as null.
    std::optional<bool> companion = std::nullopt;
  } cases[] = {
      {1500, false, false, false, "xss",
       R"({"idleSecs":1.5,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"xss"})"},
      {0, false, false, false, "org_kde_kwin_idle",
       R"({"idleSecs":0.0,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"org_kde_kwin_idle"})"},
      {3000, true, false, true, "xss",
       R"({"idleSecs":3.0,"fullscreen":true,"inCall":false,"doNotDisturb":true,"idleRoute":"xss"})"},
      {1, false, true, false, "xss",
       R"({"idleSecs":0.001,"fullscreen":false,"inCall":true,"doNotDisturb":false,"idleRoute":"xss"})"},
      {4294967295ULL, false, false, false, "xss",
       R"({"idleSecs":4294967.295,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"xss"})"},
      {std::nullopt, false, false, false, nullptr,
       R"({"idleSecs":null,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":null})"},
      {2000, false, false, false, "org.gnome.Mutter.IdleMonitor",
       R"({"idleSecs":2.0,"fullscreen":false,"inCall":false,"doNotDisturb":false,"idleRoute":"org.gnome.Mutter.IdleMonitor","gnomeCompanion":false})",
       false},
      {2000, true, false, false, "org.gnome.Mutter.IdleMonitor",
       R"({"idleSecs":2.0,"fullscreen":true,"inCall":false,"doNotDisturb":false,"idleRoute":"org.gnome.Mutter.IdleMonitor","gnomeCompanion":true})",
       true},
  };
  for (const auto& c : cases) {
    // A fresh probe for each row, so no answer carries over from the row before.
    FakeProbe p;
    p.idle = c.idle;
    p.full = c.full;
    p.call = c.call;
    p.dnd = c.dnd;
    p.route = c.route;
    p.companion = c.companion;
    // Comparing the full text pins key order and number format too: 1500 ms must read 1.5, 0 must
    // read 0.0 rather than null, and 4294967295 ms must keep its three decimals as 4294967.295.
    EXPECT_EQ(encode_system_status(read_system_status(p)), c.json);
  }
}

// The extension is plain JavaScript installed on its own; its two declarations must name what
// the program calls. GNOME's companion has no Windows build.
#ifdef NAPPITY_COMPANION_JS
TEST(Companion, TheExtensionDeclaresTheProgramsBusNameAndObject) {
  std::ifstream in(NAPPITY_COMPANION_JS);
  // Stops here if the file can't be opened; otherwise the searches below would fail on an empty
  // text and hide the cause.
  ASSERT_TRUE(in) << NAPPITY_COMPANION_JS;
  std::stringstream text;
  text << in.rdbuf();
  const std::string js = text.str();
  // The newlines at both ends make the declaration a whole unindented line, so a commented-out or
  // indented copy doesn't match.
  EXPECT_NE(js.find("\nvar BUS_NAME = '" + std::string(kCompanionName) + "';\n"), std::string::npos);
  EXPECT_NE(js.find("\nvar OBJECT_PATH = '" + std::string(kCompanionPath) + "';\n"), std::string::npos);
}
#endif

TEST(IdleTracker, ReadsZeroWhileActiveAndCountsFromTheStepBeforeTheIdleNotice) {
  // The step is 1000 ms: an idle notice arrives that long after the last input, so the tracker has
  // to date the idle time back by it.
  IdleTracker t(1000);
  EXPECT_EQ(t.idle_millis(5000), 0u);
  t.idled(6000);  // idle since 5000
  EXPECT_EQ(t.idle_millis(6000), 1000u);
  // Counted from 5000, not from the notice at 6000: 65000 - 5000 = 60000.
  EXPECT_EQ(t.idle_millis(65000), 60000u);
  t.resumed();
  EXPECT_EQ(t.idle_millis(65001), 0u);
  t.idled(300);  // a notice before the clock passed one step
  // 300 - 1000 would fall below zero, so the start is expected to stop at 0, which gives 300 - 0.
  EXPECT_EQ(t.idle_millis(300), 300u);
}

TEST(WindowCover, FullScreenStateOrAFramelessWindowOverAWholeMonitor) {
  // Side by side and of different heights, so a window over both (3200 wide, 1080 high) equals
  // neither.
  const std::vector<ScreenRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const ScreenRect second{1920, 0, 1280, 1024};
  // Lies inside the second monitor with a frame's room around it: 4 pixels left, right and below,
  // 24 above (24 + 996 + 4 = 1024).
  const ScreenRect framed{1924, 24, 1272, 996};
  // One bit per property, so a row can combine them, as fullscreen | ours does.
  enum Flag { none = 0, fullscreen = 1, maximized = 2, ours = 4, desktop = 8 };
  auto window = [](int flags, std::optional<ScreenRect> area) {
    return ActiveWindow{(flags & fullscreen) != 0, (flags & maximized) != 0, (flags & ours) != 0,
                        (flags & desktop) != 0, area};
  };
  struct Case {
    const char* what;
    ActiveWindow w;
    bool want;
  } cases[] = {
      {"full-screen state", window(fullscreen, framed), true},
      {"full-screen state, area unknown", window(fullscreen, std::nullopt), true},
      {"our own full-screen window", window(fullscreen | ours, second), false},
      {"frameless over the second monitor", window(none, second), true},
      {"our own window over a monitor", window(ours, second), false},
      {"framed window", window(none, framed), false},
      {"window over both monitors", window(none, ScreenRect{0, 0, 3200, 1080}), false},
      {"maximized with no panel", window(maximized, second), false},
      {"desktop background", window(desktop, monitors[0]), false},
      {"geometry unreadable", window(none, std::nullopt), false},
  };
  // The row's description is printed on a mismatch, since the line number is the same for all
  // rows.
  for (const auto& c : cases) EXPECT_EQ(has_the_screen(c.w, monitors), c.want) << c.what;
}

}  // namespace
}  // namespace nappity::status
