/*
 * Checks the outbox from the page's side: which kind a name gets, how many events are handed over
 * at once, and what is replaced, dropped or refused when too much waits. Several tests first push
 * and take as many "busy" events as may be in flight, so that later ones have to wait. They then
 * finish those events and drain the rest to see the order and content that survived.
 */
#include "shell/event_outbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nappity::shell {
namespace {

using Kind = EventOutbox::Kind;

// Everything the page gets, finishing each event as soon as it is handed over.
std::vector<std::string> drain(EventOutbox& box) {
  std::vector<std::string> got;
  // Finishing inside the loop keeps a slot free, so it ends only when the queue is empty. With all
  // slots taken beforehand it would return nothing.
  while (auto e = box.take()) {
    got.push_back(e->name + "=" + e->payload);
    box.finished();
  }
  return got;
}

TEST(EventOutbox, KindsOfTheEventsTheShellSends) {
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"cursor-moved", Kind::latest},   {"tray-status", Kind::latest}, {"settings-changed", Kind::latest},
      {"tray-action", Kind::keep},      {"system-slept", Kind::keep},  {"e2e-mark", Kind::droppable},
      {"tray-action-x", Kind::droppable}, {"", Kind::droppable},
  };
  // Names are matched whole: "tray-action-x" and the empty name fall through to droppable.
  for (const auto& c : cases) EXPECT_EQ(EventOutbox::kind_of(c.name), c.kind) << c.name;
}

TEST(EventOutbox, ABusyPageGetsAFewAtATimeAndTheRestInOrder) {
  EventOutbox box;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(box.push("e", std::to_string(i)));
  std::vector<std::string> handed;
  while (auto e = box.take()) handed.push_back(e->payload);
  EXPECT_EQ(handed, (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(box.in_flight(), EventOutbox::kInFlight);
  box.finished();
  // One finished event opens exactly one slot, so "4" comes out and the next take is refused
  // although five events still wait.
  EXPECT_EQ(box.take()->payload, "4");
  EXPECT_FALSE(box.take());
  for (std::size_t i = 0; i < EventOutbox::kInFlight; ++i) box.finished();
  EXPECT_EQ(drain(box), (std::vector<std::string>{"e=5", "e=6", "e=7", "e=8", "e=9"}));
}

TEST(EventOutbox, ANewerStateReplacesTheOneWaitingInItsPlace) {
  EventOutbox box;
  for (std::size_t i = 0; i < EventOutbox::kInFlight; ++i) box.push("busy", "");
  while (box.take()) {
  }
  box.push("cursor-moved", "1");
  box.push("tray-action", "\"toggle-pause\"");
  box.push("cursor-moved", "2");
  box.push("settings-changed", "{\"a\":1}");
  box.push("settings-changed", "{\"a\":2}");
  box.push("tray-action", "\"toggle-pause\"");
  for (std::size_t i = 0; i < EventOutbox::kInFlight; ++i) box.finished();
  // The newer state takes over the older one's place: cursor-moved=2 still comes before the first
  // tray click, though it was pushed after it. The two equal clicks both stay, as a second toggle
  // undoes the first.
  EXPECT_EQ(drain(box), (std::vector<std::string>{"cursor-moved=2", "tray-action=\"toggle-pause\"",
                                                 "settings-changed={\"a\":2}", "tray-action=\"toggle-pause\""}));
  // Once handed over, the next state waits as a new event.
  box.push("cursor-moved", "3");
  EXPECT_EQ(drain(box), (std::vector<std::string>{"cursor-moved=3"}));
}

TEST(EventOutbox, PageChatterIsDroppedOldestFirstAndWhatMustStayStays) {
  EventOutbox box;
  for (std::size_t i = 0; i < EventOutbox::kInFlight; ++i) box.push("busy", "");
  while (box.take()) {
  }
  box.push("tray-action", "\"remind-now\"");
  box.push("tray-status", "\"old\"");
  for (std::size_t i = 0; i < 10 * EventOutbox::kMaxWaiting; ++i) box.push("flood", std::to_string(i));
  box.push("tray-status", "\"new\"");
  // The two extra are the tray action and the tray status, which do not count towards the limit on
  // droppable events.
  EXPECT_EQ(box.waiting(), EventOutbox::kMaxWaiting + 2);
  // Of 2560 floods 256 stay, so 2304 were dropped. The "busy" events had left the queue before and
  // are not among them.
  EXPECT_EQ(box.take_dropped(), 9 * EventOutbox::kMaxWaiting);
  EXPECT_EQ(box.take_dropped(), 0u);
  for (std::size_t i = 0; i < EventOutbox::kInFlight; ++i) box.finished();
  const auto got = drain(box);
  ASSERT_EQ(got.size(), EventOutbox::kMaxWaiting + 2);
  EXPECT_EQ(got[0], "tray-action=\"remind-now\"");
  EXPECT_EQ(got[1], "tray-status=\"new\"");
  // Floods 0 to 2303 went, so the oldest one left is 2304 and the last is 2559.
  EXPECT_EQ(got[2], "flood=" + std::to_string(9 * EventOutbox::kMaxWaiting));
  EXPECT_EQ(got.back(), "flood=" + std::to_string(10 * EventOutbox::kMaxWaiting - 1));
}

TEST(EventOutbox, LargeEventsAreBoundedByTheirBytes) {
  EventOutbox box;
  const std::string mib(std::size_t{1} << 20, 'x');
  // The name counts too: four of these exceed 4 MiB by 20 bytes, so three stay and 97 are dropped.
  for (int i = 0; i < 100; ++i) box.push("flood", mib);
  // Whatever the count, no more than the byte budget waits.
  EXPECT_LE(box.waiting(), EventOutbox::kMaxWaitingBytes / mib.size());
  EXPECT_GE(box.take_dropped(), 90u);
}

TEST(EventOutbox, EventsThatMustStayAreRefusedPastTheirBoundNotDropped) {
  EventOutbox box;
  for (std::size_t i = 0; i < EventOutbox::kInFlight; ++i) box.push("busy", "");
  while (box.take()) {
  }
  std::size_t accepted = 0;
  while (box.push("tray-action", "\"toggle-pause\"")) ++accepted;
  // The count is the limit reached here: 256 events of 25 bytes each are far below the byte
  // budget.
  EXPECT_EQ(accepted, EventOutbox::kMaxWaiting);
  EXPECT_EQ(box.take_dropped(), 0u);
  // Bounded by bytes as well: four 1 MiB acts fill a fresh box.
  EventOutbox big;
  for (std::size_t i = 0; i < EventOutbox::kInFlight; ++i) big.push("busy", "");
  while (big.take()) {
  }
  const std::string mib(std::size_t{1} << 20, 'x');
  int taken = 0;
  while (big.push("tray-action", mib)) ++taken;
  // Each act also counts its 11-byte name, so a fourth would pass 4 MiB by 44 bytes and is
  // refused.
  EXPECT_EQ(taken, 3);
  // Once the page catches up, they are accepted again.
  box.finished();
  // Taking an event, not finishing one, lowers the kept count: it falls from 256 to 255 and leaves
  // room for one more push.
  ASSERT_TRUE(box.take());
  EXPECT_TRUE(box.push("tray-action", "\"remind-now\""));
}

}  // namespace
}  // namespace nappity::shell
