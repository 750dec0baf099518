/*
 * Tests the device listing, the reading of process descriptors and the scanner's choice of when to
 * walk. The first tests build small folder trees in a temporary directory; the scanner's timing is
 * then driven by an in-memory process table, a scripted watch and a hand-moved clock, with the
 * number of listings standing for the number of walks. The last test joins the real parts: a child
 * process holds a file open, inotify reports it and the walk finds it under /proc.
 */
#include "status/device_use.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <utility>

namespace nappity::status {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "nappity-status-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable buffer; the path is copied out
    // before that buffer goes.
    path = mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
  void touch(const fs::path& rel) {
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel).put('x');
  }
};

TEST(DeviceUse, CaptureDevicesAreCapturePcmAndVideoNodes) {
  TempDir dev;
  // The near misses each fail one rule: a final p, a card number that is no digit, an empty device
  // number, and vcs, which shares only its first letter with video.
  for (const char* f : {"snd/pcmC0D0c", "snd/pcmC0D0p", "snd/pcmC1D10c", "snd/controlC0", "snd/pcmCxD0c",
                        "snd/pcmC0Dc", "snd/timer", "video0", "video12", "vcs", "null"})
    dev.touch(f);
  auto got = capture_devices(dev.path);
  // readdir gives no particular order, so results are sorted before they are compared.
  std::sort(got.begin(), got.end());
  const std::vector<std::string> want = {(dev.path / "snd/pcmC0D0c").string(), (dev.path / "snd/pcmC1D10c").string(),
                                         (dev.path / "video0").string(), (dev.path / "video12").string()};
  EXPECT_EQ(got, want);

  TempDir empty;
  EXPECT_TRUE(capture_devices(empty.path).empty());
  EXPECT_TRUE(capture_devices(empty.path / "missing").empty());
}

struct BlindWatch final : DeviceWatch {
  News poll(const std::vector<std::string>&) override { return News::blind; }
};

TEST(DeviceUse, ProcTreeReadsDescriptorLinksOfAProcShapedTree) {
  TempDir proc;
  const std::string mic = "/dev/snd/pcmC0D0c";
  auto link = [&](const char* pid, const char* fd, const std::string& target) {
    fs::create_directories(proc.path / pid / "fd");
    // The targets need not exist: only the text of the link is read, so dangling links serve as
    // well as real ones.
    fs::create_symlink(target, proc.path / pid / "fd" / fd);
  };
  link("100", "0", "/dev/null");
  link("100", "7", "socket:[1234]");
  link("200", "0", "/dev/pts/1");
  link("200", "41", mic);
  fs::create_directories(proc.path / "300");  // a process whose descriptors we may not see
  fs::create_directories(proc.path / "self" / "fd");
  fs::create_directories(proc.path / "sys");

  ProcTree tree(proc.path);
  auto pids = tree.pids();
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(pids, (std::vector<int>{100, 200, 300}));
  auto files = tree.open_files(200);
  ASSERT_TRUE(files);
  std::sort(files->begin(), files->end());
  EXPECT_EQ(*files, (std::vector<std::string>{"/dev/pts/1", mic}));
  EXPECT_FALSE(tree.open_files(300));

  BlindWatch blind;
  // With 100 as its own pid the scanner skips that process, passes over 300, whose descriptors
  // cannot be listed, and finds the microphone at descriptor 41 of 200.
  DeviceUseScanner others(tree, blind, 100);
  EXPECT_TRUE(others.walk({mic}));
  EXPECT_FALSE(others.walk({"/dev/video0"}));
  DeviceUseScanner holder_is_us(tree, blind, 200);
  EXPECT_FALSE(holder_is_us.walk({mic}));
}

// Processes in memory, counting the walks.
struct FakeProcesses final : ProcessFiles {
  // An empty optional stands for a process whose descriptors may not be read, which the walk
  // skips.
  std::map<int, std::optional<std::vector<std::string>>> procs;
  int listings = 0;
  std::vector<int> pids() override {
    ++listings;
    std::vector<int> out;
    for (const auto& [pid, _] : procs) out.push_back(pid);
    return out;
  }
  std::optional<std::vector<std::string>> open_files(int pid) override { return procs.at(pid); }
};

struct ScriptedWatch final : DeviceWatch {
  News next = News::quiet;
  // Each scripted piece of news is given once; later polls are quiet until the test sets another.
  News poll(const std::vector<std::string>&) override { return std::exchange(next, News::quiet); }
};

TEST(DeviceUse, ScannerWalksOnlyWhenADeviceWasOpenedOrClosed) {
  using namespace std::chrono_literals;
  using News = DeviceWatch::News;
  const std::vector<std::string> mic = {"/dev/snd/pcmC0D0c"};
  FakeProcesses p;
  p.procs[1] = std::nullopt;  // another user's process
  p.procs[10] = std::vector<std::string>{"/dev/null"};
  p.procs[99] = std::vector<std::string>{mic[0]};  // ourselves
  ScriptedWatch watch;
  std::chrono::steady_clock::time_point now{};
  DeviceUseScanner s(p, watch, 99, 5s, [&] { return now; });
  // Each call moves the clock on by one second, so the number of calls is also the number of
  // seconds passed.
  auto call = [&](News news) {
    watch.next = news;
    now += 1s;
    return s.in_use(mic);
  };

  EXPECT_FALSE(s.in_use({})) << "no device: nothing to walk";
  EXPECT_EQ(p.listings, 0);
  EXPECT_FALSE(call(News::quiet)) << "the first call walks";
  EXPECT_EQ(p.listings, 1);

  p.procs[20] = std::vector<std::string>{mic[0]};
  EXPECT_FALSE(call(News::quiet)) << "nothing opened as far as the watch knows";
  EXPECT_EQ(p.listings, 1);
  EXPECT_TRUE(call(News::changed));
  EXPECT_TRUE(call(News::quiet)) << "kept";
  EXPECT_EQ(p.listings, 3) << "one walk for the change, one more to let it settle";

  p.procs.erase(20);
  // The holder is gone but no news has come, so the stored answer stands until the next change.
  EXPECT_TRUE(call(News::quiet));
  EXPECT_FALSE(call(News::changed));
  EXPECT_FALSE(call(News::quiet));
  EXPECT_FALSE(call(News::quiet));
  // Three walks so far, then one for the change and one to settle; the last quiet call adds none.
  EXPECT_EQ(p.listings, 5);

  // A new device node is looked at at once.
  p.procs[30] = std::vector<std::string>{"/dev/video0"};
  watch.next = News::quiet;
  EXPECT_TRUE(s.in_use({mic[0], "/dev/video0"}));

  // Without a watch: a walk every five seconds.
  const int before = p.listings;
  // The first call walks because the list is back to the microphone alone. The next walk comes at
  // i = 5, five seconds later; another would be due at i = 10, after the loop ends.
  for (int i = 0; i < 10; ++i) call(News::blind);
  EXPECT_EQ(p.listings - before, 2);
}

TEST(DeviceUse, SeesARealChildProcessHoldingADeviceOpen) {
  TempDir dev;
  dev.touch("snd/pcmC0D0c");
  dev.touch("snd/pcmC0D0p");
  const auto devices = capture_devices(dev.path);
  ProcTree proc;
  InotifyWatch watch;
  DeviceUseScanner scanner(proc, watch, getpid());

  auto spawn_holding = [&](const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child has the file open as descriptor 0 before sleep starts, so its fd/0 link points at
    // the device path.
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    char arg0[] = "sleep", arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  };
  auto end = [](pid_t pid) {
    kill(pid, SIGKILL);
    // Once the child is reaped its descriptors are closed, so the close event is already queued
    // when the scanner is next called.
    waitpid(pid, nullptr, 0);
  };
  auto holds_soon = [&] {
    // Up to 200 tries 10 ms apart give the child about two seconds to show up.
    for (int i = 0; i < 200; ++i) {
      if (scanner.in_use(devices)) return true;
      usleep(10000);
    }
    return false;
  };

  // This first call also sets up the watches, so the opens below raise events.
  EXPECT_FALSE(scanner.in_use(devices));
  EXPECT_EQ(watch.poll(devices), DeviceWatch::News::quiet) << "the devices are watched";
  const pid_t player = spawn_holding(dev.path / "snd/pcmC0D0p");
  usleep(200000);
  // The playback node is not in the list, so it is neither watched nor matched.
  EXPECT_FALSE(scanner.in_use(devices)) << "a playback device is no call";
  end(player);

  const pid_t recorder = spawn_holding(dev.path / "snd/pcmC0D0c");
  EXPECT_TRUE(holds_soon());
  end(recorder);
  EXPECT_FALSE(scanner.in_use(devices)) << "the close is seen at the next call";

  // Our own descriptors never count.
  const int own = open((dev.path / "snd/pcmC0D0c").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  // Our open does raise an event and so a walk, but the walk skips our own pid.
  EXPECT_FALSE(scanner.in_use(devices));
  close(own);
}

}  // namespace
}  // namespace nappity::status
