// The event loop: later launches reach it through the activation event, and a quit from
// another thread ends it with its code.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winshell/message_loop.hpp"
#include "winshell/single_instance.hpp"

namespace nappity::winshell {
namespace {

TEST(MessageLoop, ActivationsRunOnTheLoopAndAQuitFromAnotherThreadEndsIt) {
  auto first = SingleInstance::claim(L"app.nappity.desktop.loop-test-" + std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(first && first.value()->first());
  auto second = SingleInstance::claim(L"app.nappity.desktop.loop-test-" + std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(second && !second.value()->first());

  const DWORD ui = GetCurrentThreadId();
  MSG peek;
  PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists before others post
  int activations = 0;
  DWORD seen_on = 0;
  std::thread other([&] {
    EXPECT_TRUE(second.value()->notify_first());
    Sleep(300);
    EXPECT_TRUE(second.value()->notify_first());
    Sleep(300);
    EXPECT_TRUE(post_quit(ui, 7));
  });
  const int code = run_message_loop(first.value()->activation_event(), [&] {
    ++activations;
    seen_on = GetCurrentThreadId();
  });
  other.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(activations, 2);
  EXPECT_EQ(seen_on, ui);
}

}  // namespace
}  // namespace nappity::winshell
