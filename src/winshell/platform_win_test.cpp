// Per-user folders and launch at sign-in through the real registry (Wine's, in the test's own
// prefix).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/platform.hpp"

namespace nappity::shell {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads the Run value straight from the registry, so the test checks what the autostart functions
// really store and not just their own answers. Any failed read gives nullopt, not only a missing
// value.
std::optional<std::wstring> run_value() {
  wchar_t data[2048];
  // In bytes, as RegGetValueW counts: 4096 here for 2048 wide characters.
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Nappity", RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  // RegGetValueW guarantees the terminating null for string types, so the pointer alone is enough.
  return std::wstring(data);
}

TEST(Platform, FoldersAreTheUsersApplicationDataWithTheAppId) {
  auto config = config_folder();
  auto data = data_folder();
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(config.value().filename(), "app.nappity.desktop");
  EXPECT_EQ(data.value().filename(), "app.nappity.desktop");
  EXPECT_NE(config.value(), data.value());
  EXPECT_TRUE(config.value().is_absolute());
  EXPECT_EQ(config.value().parent_path().filename(), "Roaming");
  EXPECT_EQ(data.value().parent_path().filename(), "Local");
}

TEST(Platform, LaunchAtSignInIsTheQuotedExecutableInTheRunKey) {
  auto exe = executable_path();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(exe.value().is_absolute());
  EXPECT_EQ(exe.value().extension(), ".exe");

  ASSERT_TRUE(autostart_disable());
  EXPECT_FALSE(run_value());
  // This checks that the query itself succeeded; the next line checks its answer, which is false.
  ASSERT_TRUE(autostart_is_enabled());
  EXPECT_FALSE(autostart_is_enabled().value());
  // Switching off what is off is no error.
  EXPECT_TRUE(autostart_disable());

  ASSERT_TRUE(autostart_enable());
  EXPECT_TRUE(autostart_is_enabled().value());
  // The quotes keep a path with spaces, such as C:\My Apps\x.exe, together as one program name.
  EXPECT_EQ(run_value(), L"\"" + exe.value().wstring() + L"\"");
  // Again: one value, the same.
  ASSERT_TRUE(autostart_enable());
  EXPECT_EQ(run_value(), L"\"" + exe.value().wstring() + L"\"");

  // Also removes what the test wrote to the user's Run key.
  ASSERT_TRUE(autostart_disable());
  EXPECT_FALSE(autostart_is_enabled().value());
  EXPECT_FALSE(run_value());
}

}  // namespace
}  // namespace nappity::shell
