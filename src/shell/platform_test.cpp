/*
 * Checks the Linux sign-in entry from the quoting of a path to the file on disk, then the folder
 * lookups and the test for the program's own pages. The text functions are run over tables of
 * inputs and expected outputs. The file tests reach the real enable, read and disable calls by
 * pointing XDG_CONFIG_HOME, which is shared by the whole process, at a fresh temporary folder.
 * Conditions that would spoil the process for later tests, a file size limit and a read-only
 * mount, are set up in a forked child that answers through its exit status.
 */
#include "shell/platform.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/appimage.hpp"
#include "shell/pages.hpp"

namespace nappity::shell {
namespace {

// Two layers apply in order: a backslash goes before a quote, backtick, dollar or backslash and a
// percent sign is doubled, then each backslash is written twice. So one dollar ends up behind two
// backslashes, and one backslash in the path becomes four.
TEST(AutostartEntry, ExecQuotesThePathSoNothingInItIsACommand) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/nappity/nappity", R"("/opt/nappity/nappity")"},
      {"/home/a b/nappity", R"("/home/a b/nappity")"},
      // quoting escapes, then the string escape doubles every backslash
      {"/opt/$HOME/`id`/\"x\"/nappity", R"("/opt/\\$HOME/\\`id\\`/\\"x\\"/nappity")"},
      {"/opt/back\\slash/nappity", R"("/opt/back\\\\slash/nappity")"},
      {"/opt/100%u/nappity", R"("/opt/100%%u/nappity")"},
  };
  for (const auto& c : cases) {
    auto exec = quote_exec_argument(c.path);
    ASSERT_TRUE(exec) << c.path;
    EXPECT_EQ(exec.value(), c.exec) << c.path;
  }
  // A newline would end the Exec line and start another key, so such a path is refused instead of
  // escaped.
  EXPECT_FALSE(quote_exec_argument("/tmp/a\nExec=/bin/evil"));
}

// The AppImage file wins over the executable. Only the exact installed path becomes the bare
// command, so /usr/local/bin/nappity is still written out in quotes.
TEST(AutostartEntry, ExecStartsWhatSurvivesTheSession) {
  struct Case {
    LaunchOrigin origin;
    const char* exec;
  } cases[] = {
      {{"/usr/bin/nappity", std::nullopt}, "nappity"},
      {{"/usr/local/bin/nappity", std::nullopt}, R"("/usr/local/bin/nappity")"},
      {{"/home/u/src/nappity/build/release/nappity", std::nullopt}, R"("/home/u/src/nappity/build/release/nappity")"},
      // the AppImage file, not the executable inside its temporary mount
      {{"/tmp/.mount_NappiXY/usr/bin/nappity", "/home/u/Apps/Nappity 1.AppImage"},
       R"("/home/u/Apps/Nappity 1.AppImage")"},
      {{"/tmp/.mount_NappiXY/usr/bin/nappity", "/home/u/$x.AppImage"}, R"("/home/u/\\$x.AppImage")"},
  };
  for (const auto& c : cases) {
    auto exec = autostart_exec(c.origin);
    ASSERT_TRUE(exec) << c.origin.executable;
    EXPECT_EQ(exec.value(), c.exec) << c.origin.executable;
  }
  // The bare name is accepted as output but not as input: a relative executable path matches
  // neither the AppImage nor the installed case and fails.
  EXPECT_FALSE(autostart_exec({"nappity", std::nullopt}));
}

TEST(AutostartEntry, AppImageCountsOnlyWhenTheProgramRunsInsideItsMount) {
  const char* image = "/home/u/Nappity.AppImage";
  EXPECT_EQ(running_appimage("/tmp/.mount_Na/usr/bin/nappity", image, "/tmp/.mount_Na"), image);
  EXPECT_EQ(running_appimage("/tmp/.mount_Na/usr/bin/nappity", image, "/tmp/.mount_Na/"), image);
  // inherited from an AppImage that started this packaged program
  EXPECT_EQ(running_appimage("/usr/bin/nappity", image, "/tmp/.mount_Na"), std::nullopt);
  // The mount's name is a plain text prefix of this folder's name but not its parent, so the match
  // has to end at a path separator.
  EXPECT_EQ(running_appimage("/tmp/.mount_Nab/nappity", image, "/tmp/.mount_Na"), std::nullopt);
  EXPECT_EQ(running_appimage("/tmp/.mount_Na/usr/bin/nappity", nullptr, "/tmp/.mount_Na"), std::nullopt);
  EXPECT_EQ(running_appimage("/tmp/.mount_Na/usr/bin/nappity", "Nappity.AppImage", "/tmp/.mount_Na"), std::nullopt);
  EXPECT_EQ(running_appimage("/tmp/.mount_Na/usr/bin/nappity", image, nullptr), std::nullopt);
}

TEST(AutostartEntry, IsADesktopEntryWithNoArguments) {
  const auto text = autostart_entry_text("nappity");
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix check.
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
  // The newlines on both sides pin the key to the start of its line and show that nothing follows
  // the command.
  EXPECT_NE(text.find("\nExec=nappity\n"), std::string::npos);
  EXPECT_TRUE(autostart_entry_enabled(text));
  EXPECT_NE(text.find("\nComment=A break-reminder pet that lives on your desktop\n"
                      "Comment[zh]=住在桌面上的休息提醒寵物\n"),
            std::string::npos);
  EXPECT_EQ(autostart_entry_path("/home/u/.config"), "/home/u/.config/autostart/nappity.desktop");
}

// The reader starts at enabled and can only switch to disabled, so empty text reads as on and a
// key that says true cannot undo another that says off. Spaces around the equals sign and a
// trailing carriage return are trimmed before comparing.
TEST(AutostartEntry, ReadingHonoursTheSwitchesDesktopsWrite) {
  struct Case {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=nappity\n", true},
      {"[Desktop Entry]\nExec=nappity\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-enabled=false", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=0\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      // keys of another group, localized keys and comments do not count
      {"[Desktop Entry]\nExec=nappity\n[Desktop Action x]\nHidden=true\n", true},
      {"[Desktop Entry]\nHidden[de]=true\n# Hidden=true\n", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled) << c.text;
}

TEST(AutostartEntry, SwitchWritesReadsAndRemovesTheUsersEntry) {
  std::string dir = (std::filesystem::temp_directory_path() / "nappity-autostart-XXXXXX").string();
  // mkdtemp fills in the six X characters in place, so from here on the string holds the real
  // folder name.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const auto entry = autostart_entry_path(dir);
  // The stream is a temporary that closes at the end of the statement, so the next read sees the
  // whole text.
  auto write = [&](const std::string& text) { std::ofstream(entry, std::ios::binary | std::ios::trunc) << text; };

  // Not even the autostart folder exists yet: a missing entry reads as off, not as an error, and
  // enabling has to create the folder.
  EXPECT_FALSE(autostart_is_enabled().value());
  ASSERT_TRUE(autostart_enable());
  EXPECT_TRUE(autostart_is_enabled().value());
  std::ifstream in(entry);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // this test program runs from the build tree: its absolute path, quoted
  EXPECT_NE(text.find("\nExec=" + quote_exec_argument(executable_path().value().string()).value() + "\n"),
            std::string::npos)
      << text;

  // a desktop's own switch turns it off without removing the file; enabling again writes ours
  write(text + "Hidden=true\n");
  EXPECT_FALSE(autostart_is_enabled().value());
  ASSERT_TRUE(autostart_enable());
  EXPECT_TRUE(autostart_is_enabled().value());

  ASSERT_TRUE(autostart_disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(autostart_is_enabled().value());
  ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(dir);
}

// A temporary folder as XDG_CONFIG_HOME for one test.
class ConfigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nappity-autostart-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // Set only after mkdtemp has succeeded; on failure the assertion leaves SetUp early and the
    // test body does not run.
    dir_ = tmpl;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    entry_ = autostart_entry_path(dir_);
    // Has to be the same name autostart_enable builds, the entry's path plus .tmp, or what a test
    // plants there would not be in its way.
    temp_ = std::filesystem::path(entry_).concat(".tmp");
    // Made up front so that tests can put files at the entry's and the temporary's names before
    // the first enable.
    std::filesystem::create_directories(entry_.parent_path());
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  std::filesystem::path dir_, entry_, temp_;
};

using AutostartFile = ConfigHome;

// The exclusive create fails on the taken name, the name is unlinked, and a second create makes a
// new file that is then renamed over the entry.
TEST_F(AutostartFile, WhatLiesAtTheTemporaryNameIsReplacedNeverWrittenThrough) {
  const auto victim = dir_ / "victim";
  const auto nowhere = dir_ / "not-there";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file", [&] { spit(victim, "keep me"); std::filesystem::create_symlink(victim, temp_); }},
      {"a link to nowhere", [&] { std::filesystem::create_symlink(nowhere, temp_); }},
      {"a leftover temporary", [&] { spit(temp_, "half an entry"); }},
  };
  // Order matters: the first case writes the victim file, and the later rounds still compare its
  // content.
  for (const auto& c : cases) {
    c.plant();
    const auto on = autostart_enable();
    ASSERT_TRUE(on) << c.what << ": " << on.error();
    EXPECT_EQ(slurp(victim), "keep me") << c.what;
    // symlink_status looks at the name itself without following it. Writing through the dangling
    // link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere))) << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entry_))) << c.what;
    EXPECT_TRUE(slurp(entry_).starts_with("[Desktop Entry]\n")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp_))) << c.what;
    EXPECT_TRUE(autostart_is_enabled().value()) << c.what;
    // Cleared so that the next round's checks cannot pass on the entry this round wrote.
    std::filesystem::remove(entry_);
  }
}

// Runs `body` in a child process; its exit status is the answer (77: the child could not set up).
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit keeps the child from running the parent's exit handlers or flushing output buffers it
  // inherited. Only the low eight bits of the result reach the parent.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, 137 for SIGKILL, which cannot be
  // confused with the small codes the bodies return or with 77.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(AutostartFile, AFailedWriteLeavesNoTemporaryAndTheOldEntry) {
  spit(entry_, "[Desktop Entry]\nHidden=true\n");
  // A file size limit makes the write itself fail after the temporary was made.
  const int rc = in_child([] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With a limit of one byte the first write stores a single byte and the next fails with EFBIG,
    // so the error comes after a partial write. Ignoring SIGXFSZ lets the call return that error
    // instead of ending the child.
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_FSIZE, &one) != 0) return 77;
    const auto on = autostart_enable();
    if (on) return 1;
    std::fprintf(stderr, "%s\n", on.error().c_str());
    // 0 means it failed for the expected reason, 1 that enabling succeeded, 2 that it failed with
    // some other error.
    return on.error().find("File too large") != std::string::npos ? 0 : 2;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp_)));
  // The rename comes after the write, sync and close have succeeded, so a failed write never
  // touches the old entry.
  EXPECT_EQ(slurp(entry_), "[Desktop Entry]\nHidden=true\n");
}

// Runs `body` in a child that sees `dir` mounted read-only (a user and mount namespace of its own).
int with_read_only(const std::filesystem::path& dir, const std::function<int()>& body) {
  return in_child([&] {
    // Read before unshare, because until the maps are written the new user namespace shows the
    // overflow ids instead.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
    // The kernel refuses an unprivileged gid_map write until setgroups is denied, so this comes
    // first.
    std::ofstream("/proc/self/setgroups") << "deny";
    // Maps one id onto itself: 1000 gives "1000 1000 1", so the folder's files keep their owner
    // inside the namespace.
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1\n";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1\n";
    // Private propagation keeps the mounts below from spreading back to the parent's view.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    // Binding the folder onto itself makes it a mount point with flags of its own. The read-only
    // flag takes effect only in the separate remount that follows.
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    return body();
  });
}

TEST_F(AutostartFile, TurningOffInAReadOnlyFolderFailsOnlyWhenAnEntryIsThere) {
  const auto off = [] {
    const auto r = autostart_disable();
    if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
    return r ? 0 : 1;
  };
  const int none = with_read_only(dir_, off);
  if (none == 77) GTEST_SKIP() << "no user and mount namespace for a read-only view";
  EXPECT_EQ(none, 0) << "no entry: the switch is off already";
  // Written by the parent, where the folder is still writable: the read-only mount existed only in
  // the child's namespace.
  spit(entry_, "[Desktop Entry]\n");
  EXPECT_EQ(with_read_only(dir_, off), 1) << "an entry that cannot be removed is an error";
  EXPECT_TRUE(std::filesystem::exists(entry_));
}

TEST(Folders, FollowXdgConfigHomeOrHome) {
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(config_folder().value(), "/cfg/app.nappity.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A value without a leading slash is passed over and HOME is used, just as when the variable is
  // unset.
  EXPECT_EQ(config_folder().value(), "/home/u/.config/app.nappity.desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(config_folder().value(), "/home/u/.config/app.nappity.desktop");
  ::unsetenv("HOME");
  EXPECT_FALSE(config_folder());
}

TEST(Folders, WebExtensionsAreFoundWhereThePackageOrTheBuildTreePutsThem) {
  namespace fs = std::filesystem;
  std::string tmp = (fs::temp_directory_path() / "nappity-webext-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmp.data()), nullptr);
  const fs::path root(tmp);
  auto put = [](const fs::path& dir) {
    fs::create_directories(dir);
    // Any content will do, since the lookup asks only whether a regular file has this name and
    // does not load it.
    std::ofstream(dir / "libnappity-webext.so") << "x";
  };
  const fs::path installed = root / "usr" / "lib" / "nappity" / "web-extensions";
  const fs::path build = root / "build" / "web-extensions";
  put(installed);
  put(build);
  fs::create_directories(root / "empty" / "web-extensions");  // a folder without the library

  EXPECT_EQ(web_extensions_directory(root / "usr" / "bin" / "nappity"), installed);
  // The installed layout is tried first, here root/lib/nappity/web-extensions, which does not
  // exist, so the folder beside the executable is taken.
  EXPECT_EQ(web_extensions_directory(root / "build" / "nappity"), build);
  EXPECT_EQ(web_extensions_directory(root / "empty" / "nappity"), std::nullopt);
  EXPECT_EQ(web_extensions_directory(root / "elsewhere" / "bin" / "nappity"), std::nullopt);
  fs::remove_all(root);
}

// The refused addresses show how exact the match is: a longer host, text after an at sign, a
// missing slash after the host, another scheme and an upper-case scheme all fail.
TEST(Pages, OnlyOurOwnOriginCounts) {
  EXPECT_TRUE(is_own_uri("nappity://app/index.html"));
  EXPECT_TRUE(is_own_uri("nappity://app/settings.html?m=1"));
  for (const char* other : {"nappity://app.example/index.html", "nappity://app@evil/x", "nappity://app",
                            "https://app/index.html", "about:blank", "NAPPITY://app/index.html", ""})
    EXPECT_FALSE(is_own_uri(other)) << other;
}

}  // namespace
}  // namespace nappity::shell
