// The single instance across real processes: a second launch (second_launch.exe, beside this
// test) finds the running instance, tells it and ends; once the first has gone, a launch is
// first again.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "winshell/single_instance.hpp"

namespace nappity::winshell {
namespace {

// A name of this test's own, so that parallel runs and a running program do not meet.
std::wstring test_name() {
  return L"app.nappity.desktop.test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64());
}

// Runs the helper and answers its exit status (-1: it could not be run or did not end).
int second_launch(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe(self, n);
  exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"second_launch.exe";
  std::wstring command = L"\"" + exe + L"\" " + name;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

TEST(SingleInstance, ASecondLaunchTellsTheRunningOneAndEnds) {
  const std::wstring name = test_name();
  auto first = SingleInstance::claim(name);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first.value()->first());
  EXPECT_FALSE(first.value()->notify_first());
  EXPECT_EQ(WaitForSingleObject(first.value()->activation_event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  for (int launch = 0; launch < 2; ++launch) {
    ASSERT_EQ(second_launch(name), 0) << "launch " << launch;
    // One notice per launch, taken by the wait.
    EXPECT_EQ(WaitForSingleObject(first.value()->activation_event(), 5000), WAIT_OBJECT_0) << "launch " << launch;
    EXPECT_EQ(WaitForSingleObject(first.value()->activation_event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }

  // Another program's name is another instance.
  EXPECT_EQ(second_launch(name + L"-other"), 2);

  first = Result<std::unique_ptr<SingleInstance>>::fail("gone");
  EXPECT_EQ(second_launch(name), 2);
}

}  // namespace
}  // namespace nappity::winshell
