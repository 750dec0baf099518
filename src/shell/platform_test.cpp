#include "shell/platform.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/pages.hpp"

namespace nappity::shell {
namespace {

std::string exec_line(const std::string& path) {
  auto text = autostart_entry_text(path);
  EXPECT_TRUE(text) << path;
  if (!text) return {};
  const auto& t = text.value();
  const auto at = t.find("\nExec=") + 6;
  return t.substr(at, t.find('\n', at) - at);
}

TEST(AutostartEntry, ExecQuotesThePathSoNothingInItIsACommand) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/nappity", R"("/usr/bin/nappity")"},
      {"/home/a b/nappity", R"("/home/a b/nappity")"},
      // quoting escapes, then the string escape doubles every backslash
      {"/opt/$HOME/`id`/\"x\"/nappity", R"("/opt/\\$HOME/\\`id\\`/\\"x\\"/nappity")"},
      {"/opt/back\\slash/nappity", R"("/opt/back\\\\slash/nappity")"},
      {"/opt/100%u/nappity", R"("/opt/100%%u/nappity")"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_line(c.path), c.exec) << c.path;
}

TEST(AutostartEntry, RefusesPathsThatCannotBeOneLine) {
  EXPECT_FALSE(autostart_entry_text("/tmp/a\nExec=/bin/evil"));
}

TEST(AutostartEntry, IsADesktopEntryWithNoArguments) {
  auto text = autostart_entry_text("/usr/bin/nappity");
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value().rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
  EXPECT_NE(text.value().find("\nComment=A break-reminder pet that lives on your desktop\n"
                              "Comment[zh]=住在桌面上的休息提醒寵物\n"),
            std::string::npos);
  EXPECT_EQ(autostart_entry_path("/home/u/.config"), "/home/u/.config/autostart/nappity.desktop");
}

TEST(Folders, FollowXdgConfigHomeOrHome) {
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(config_folder().value(), "/cfg/app.nappity.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(config_folder().value(), "/home/u/.config/app.nappity.desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(config_folder().value(), "/home/u/.config/app.nappity.desktop");
  ::unsetenv("HOME");
  EXPECT_FALSE(config_folder());
}

TEST(Pages, OnlyOurOwnOriginCounts) {
  EXPECT_TRUE(is_own_uri("nappity://app/index.html"));
  EXPECT_TRUE(is_own_uri("nappity://app/settings.html?m=1"));
  for (const char* other : {"nappity://app.example/index.html", "nappity://app@evil/x", "nappity://app",
                            "https://app/index.html", "about:blank", "NAPPITY://app/index.html", ""})
    EXPECT_FALSE(is_own_uri(other)) << other;
}

}  // namespace
}  // namespace nappity::shell
