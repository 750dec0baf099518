#include "status/status.hpp"

#include <gtest/gtest.h>

#include "status/window_cover.hpp"

namespace nappity::status {
namespace {

struct FakeProbe final : StatusProbe {
  std::optional<unsigned long long> idle;
  bool full = false, call = false;
  std::optional<unsigned long long> idle_millis() override { return idle; }
  bool fullscreen() override { return full; }
  bool in_call() override { return call; }
};

TEST(SystemStatus, EncodesTheRecordInKeyOrder) {
  struct Case {
    std::optional<unsigned long long> idle;
    bool full, call;
    const char* json;
  } cases[] = {
      {1500, false, false, R"({"idleSecs":1.5,"fullscreen":false,"inCall":false})"},
      {0, false, false, R"({"idleSecs":0.0,"fullscreen":false,"inCall":false})"},
      {3000, true, false, R"({"idleSecs":3.0,"fullscreen":true,"inCall":false})"},
      {1, false, true, R"({"idleSecs":0.001,"fullscreen":false,"inCall":true})"},
      {4294967295ULL, false, false, R"({"idleSecs":4294967.295,"fullscreen":false,"inCall":false})"},
      {std::nullopt, false, false, R"({"idleSecs":null,"fullscreen":false,"inCall":false})"},
  };
  for (const auto& c : cases) {
    FakeProbe p;
    p.idle = c.idle;
    p.full = c.full;
    p.call = c.call;
    EXPECT_EQ(encode_system_status(read_system_status(p)), c.json);
  }
}

TEST(WindowCover, FullScreenStateOrAFramelessWindowOverAWholeMonitor) {
  const std::vector<ScreenRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const ScreenRect second{1920, 0, 1280, 1024};
  const ScreenRect framed{1924, 24, 1272, 996};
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
  for (const auto& c : cases) EXPECT_EQ(has_the_screen(c.w, monitors), c.want) << c.what;
}

}  // namespace
}  // namespace nappity::status
