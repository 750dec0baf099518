/*
 * Tests the Linux update path on real files and processes: replacing an AppImage in place,
 * launching the replacement, and holding back the new program until the old one has gone. The
 * replace and launcher tests work in a temporary folder and look at what is left there afterwards,
 * so a forgotten temporary file shows up. The launcher gets a callback in place of a real start.
 * The last test does start a process, and plays the exit of the old program by closing the
 * descriptor that holds the new one back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "update/installer.hpp"
#include "update/test_support.hpp"

namespace nappity::update {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Only a view of the string's bytes. A temporary passed in lives until the end of the full
// expression, so use the span within the same call and do not store it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, since the file may have appeared during the final sleep.
  return fs::exists(path);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type and keeps the permission bits with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

TEST(AppImageReplace, NewFileTakesTheOldNameAtomicallyAsAnExecutable) {
  TempDir dir;
  const auto target = dir / "Nappity.AppImage";
  write_text(target, "old version");
  ::chmod(target.c_str(), 0700);
  // Someone still running the old file keeps reading the old bytes: the name moved, the file did not change.
  const int old_fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  // Under this mask a file created with 0755 would end up as 0700, which is also the old file's
  // mode. Finding 0755 below therefore shows that the mode was set explicitly and neither masked
  // nor copied.
  const mode_t old_mask = ::umask(077);
  const auto r = replace_file(target, bytes_of("new version"));
  ::umask(old_mask);
  ASSERT_TRUE(r) << r.error();

  EXPECT_EQ(read_text(target), "new version");
  EXPECT_EQ(mode_of(target), 0755u);
  char buf[32] = {};
  // The old text is 11 bytes long, and the zeroed buffer ends the string for the comparison after
  // it.
  EXPECT_EQ(::pread(old_fd, buf, sizeof buf, 0), 11);
  EXPECT_STREQ(buf, "old version");
  ::close(old_fd);
  // Only the one file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AppImageReplace, FailureLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  // A folder in the way of the rename: writing works, the rename cannot.
  const auto target = dir / "busy";
  fs::create_directory(target);
  // With a file inside, the folder cannot be removed as an empty one either, so nothing can take
  // its name.
  write_text(target / "inside", "x");
  const auto r = replace_file(target, bytes_of("new"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot replace"), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Here the parent folder is missing, so the failure comes earlier, when the new file is created.
  const auto missing = replace_file(dir / "no-such-folder" / "Nappity.AppImage", bytes_of("new"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot create"), std::string::npos) << missing.error();
}

TEST(AppImageLauncher, NotAnAppImageChangesNothing) {
  TempDir dir;
  int starts = 0;
  StartNew count = [&](const fs::path&) {
    ++starts;
    return ok();
  };
  // No path, an empty one, a relative one and one with no file behind it must all be refused by
  // both ready and launch.
  for (const auto& appimage : {std::optional<fs::path>{}, std::optional<fs::path>{""},
                               std::optional<fs::path>{"relative.AppImage"},
                               std::optional<fs::path>{dir / "missing.AppImage"}}) {
    auto launcher = make_appimage_launcher(appimage, count);
    EXPECT_FALSE(launcher->ready());
    EXPECT_FALSE(launcher->launch(bytes_of("new"), "https://u/x.AppImage"));
  }
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  const auto deb = make_installer_launcher(Platform{"linux", "x86_64", "deb"});
  const auto r = deb->ready();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("package manager"), std::string::npos);
}

TEST(AppImageLauncher, ReplacesTheRunningFileThenStartsIt) {
  TempDir dir;
  const auto appimage = dir / "Nappity.AppImage";
  write_text(appimage, "old");
  std::vector<fs::path> started;
  std::string content_at_start;
  auto launcher = make_appimage_launcher(appimage, [&](const fs::path& p) {
    started.push_back(p);
    // Reading the file inside the callback proves the order: the new bytes are in place before the
    // start is asked for.
    content_at_start = read_text(p);
    return ok();
  });
  ASSERT_TRUE(launcher->ready());
  ASSERT_TRUE(launcher->launch(bytes_of("new"), "https://u/Nappity-1.0.0.AppImage"));
  EXPECT_EQ(started, std::vector<fs::path>{appimage});
  EXPECT_EQ(content_at_start, "new");

  // When the start fails, its reason must reach the caller of launch.
  auto failing = make_appimage_launcher(appimage, [](const fs::path&) { return Step::fail("no waiter"); });
  const auto r = failing->launch(bytes_of("newer"), "https://u/x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no waiter"), std::string::npos);
}

TEST(StartAfterExit, NewProgramStartsOnlyOnceTheHoldingEndCloses) {
  TempDir dir;
  const auto program = dir / "new program";  // a space: the path is passed as one argument
  const auto marker = dir / "started";
  // The script writes its own process id, which is compared with the waiter's at the end.
  write_text(program, "#!/bin/sh\necho \"$$\" > '" + marker.string() + "'\n");
  ::chmod(program.c_str(), 0755);

  // A descriptor of ours that a careless spawn would hand on.
  const int ours = ::open(program.c_str(), O_RDONLY);
  auto pending = start_after_exit(program);
  ::close(ours);
  ASSERT_TRUE(pending) << pending.error();
  const pid_t waiter = pending.value().waiter;
  EXPECT_FALSE(wait_for_file(marker, std::chrono::milliseconds(300))) << "started while this process still runs";
  EXPECT_EQ(::getsid(waiter), waiter) << "the waiter leads a session of its own";
  std::vector<std::string> fds;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(waiter) + "/fd"))
    fds.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  ::close(pending.value().hold_fd);  // what this process's exit does
  EXPECT_TRUE(wait_for_file(marker, std::chrono::seconds(10)));
  int status = 0;
  // The waiter is a child of this process, so it is collected here and its exit status checked.
  ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // exec: the waiter became the new program, no shell left between.
  EXPECT_EQ(std::stoi(read_text(marker)), waiter);
}

}  // namespace
}  // namespace nappity::update
