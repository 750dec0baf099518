#include "status/status.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nappity::status
