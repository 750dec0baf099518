// The probe's Win32 readers against the real system calls and registry (Wine's, in the test's
// own prefix): the idle clock, the shell's notification state, the consent store.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <string>

#include "status/windows_probe.hpp"

namespace nappity::status {
namespace {

constexpr wchar_t kStore[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\";

// One program's use of a capability, as Windows records it, removed again afterwards.
class ConsentEntry {
 public:
  ConsentEntry(const wchar_t* capability, const std::wstring& entry) : path_(std::wstring(kStore) + capability) {
    key_path_ = path_ + L"\\" + entry;
    RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr);
  }
  ~ConsentEntry() {
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  bool set(const wchar_t* name, std::uint64_t value) {
    return key_ && RegSetValueExW(key_, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                       ERROR_SUCCESS;
  }

 private:
  std::wstring path_, key_path_;
  HKEY key_ = nullptr;
};

TEST(StatusWin, IdleTimeComesFromTheLastInputTick) {
  auto probe = make_platform_probe();
  const auto first = probe->idle_millis();
  ASSERT_TRUE(first.has_value());
  Sleep(300);
  const auto later = probe->idle_millis();
  ASSERT_TRUE(later.has_value());
  // No input meanwhile: the idle time only grows.
  EXPECT_GE(*later, *first + 250);
  const auto record = read_system_status(*probe);
  EXPECT_EQ(record.idleRoute, "GetLastInputInfo");
  ASSERT_TRUE(record.idleSecs.has_value());
}

TEST(StatusWin, FullScreenFollowsTheShellsNotificationState) {
  auto probe = make_platform_probe();
  QUERY_USER_NOTIFICATION_STATE state = static_cast<QUERY_USER_NOTIFICATION_STATE>(0);
  const HRESULT hr = SHQueryUserNotificationState(&state);
  if (FAILED(hr)) {
    // Wine answers no notification state: the probe must fall back to "not full screen".
    std::printf("note: this system has no notification state (HRESULT 0x%08lx); checking the fallback\n",
                static_cast<unsigned long>(hr));
    ::testing::Test::RecordProperty("notification_state", "unavailable: fallback checked");
    EXPECT_FALSE(probe->fullscreen());
    return;
  }
  ::testing::Test::RecordProperty("notification_state", std::to_string(static_cast<int>(state)));
  EXPECT_EQ(probe->fullscreen(), notification_state_is_fullscreen(hr, static_cast<int>(state)));
}

TEST(StatusWin, ACallIsAMicrophoneOrWebcamInUseInTheConsentStore) {
  auto probe = make_platform_probe();
  EXPECT_FALSE(probe->in_call());
  {
    ConsentEntry mic(L"microphone", L"NonPackaged\\C:#Program Files#Talk#talk.exe");
    ASSERT_TRUE(mic.set(L"LastUsedTimeStart", 133500000000000000ull));
    ASSERT_TRUE(mic.set(L"LastUsedTimeStop", 0));
    EXPECT_TRUE(probe->in_call());
    ASSERT_TRUE(mic.set(L"LastUsedTimeStop", 133500000100000000ull));
    EXPECT_FALSE(probe->in_call());
  }
  {
    ConsentEntry cam(L"webcam", L"Microsoft.WindowsCamera_8wekyb3d8bbwe");
    ASSERT_TRUE(cam.set(L"LastUsedTimeStart", 133500000000000000ull));
    ASSERT_TRUE(cam.set(L"LastUsedTimeStop", 0));
    EXPECT_TRUE(probe->in_call());
  }
  EXPECT_FALSE(probe->in_call());
}

}  // namespace
}  // namespace nappity::status
