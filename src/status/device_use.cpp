/*
 * Finds out whether another process has one of a list of device nodes open. The caller lists the
 * nodes and hands the list to the scanner on each call; the scanner polls its watch, then either
 * repeats its stored answer or compares descriptor link targets with the list. That comparison is
 * on path text, so the list has to spell a node as the links do. Watch and scanner each remember
 * the last list they acted on, so a different list brings new watches and a fresh walk.
 */
#include "status/device_use.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

namespace nappity::status {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// pcmC<digits>D<digits>c
bool is_capture_pcm(std::string_view name) {
  // The length test keeps `name.size() - 5` from wrapping. pcmC1D10c leaves 1D10, split at the D
  // into 1 and 10.
  if (name.size() < 7 || name.substr(0, 4) != "pcmC" || name.back() != 'c') return false;
  const auto body = name.substr(4, name.size() - 5);
  const auto d = body.find('D');
  return d != std::string_view::npos && all_digits(body.substr(0, d)) && all_digits(body.substr(d + 1));
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  Dir d(opendir(dir.c_str()));
  if (!d) return out;
  while (const dirent* e = readdir(d.get())) {
    if (e->d_name[0] != '.') out.emplace_back(e->d_name);
  }
  return out;
}

}  // namespace

std::vector<std::string> capture_devices(const std::filesystem::path& dev_root) {
  std::vector<std::string> out;
  for (const auto& name : names_in(dev_root / "snd")) {
    if (is_capture_pcm(name)) out.push_back((dev_root / "snd" / name).string());
  }
  for (const auto& name : names_in(dev_root)) {
    if (name.starts_with("video")) out.push_back((dev_root / name).string());
  }
  return out;
}

std::vector<int> ProcTree::pids() {
  std::vector<int> out;
  for (const auto& name : names_in(root_)) {
    // At most nine digits, so 999999999 is the largest value and std::stoi cannot overflow an int.
    if (all_digits(name) && name.size() < 10) out.push_back(std::stoi(name));
  }
  return out;
}

std::optional<std::vector<std::string>> ProcTree::open_files(int pid) {
  const int dir_fd = open((root_ / std::to_string(pid) / "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::nullopt;
  Dir d(fdopendir(dir_fd));
  if (!d) {
    // fdopendir takes the descriptor over only when it succeeds; until then it is ours to close.
    close(dir_fd);
    return std::nullopt;
  }
  std::vector<std::string> out;
  char target[4096];
  while (const dirent* e = readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    const ssize_t n = readlinkat(dirfd(d.get()), e->d_name, target, sizeof(target));
    // A descriptor closed since the listing, or a target too long to be a device.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(target)) continue;
    // readlinkat writes no terminating zero, so the length has to come from its result.
    out.emplace_back(target, static_cast<std::size_t>(n));
  }
  return out;
}

InotifyWatch::InotifyWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

InotifyWatch::~InotifyWatch() {
  if (fd_ >= 0) close(fd_);
}

// A node that cannot be watched makes the result false, but the others are still watched. The list
// is stored either way, so poll does not try again until it is given a different one.
bool InotifyWatch::rewatch(const std::vector<std::string>& devices) {
  for (const int wd : wds_) inotify_rm_watch(fd_, wd);
  wds_.clear();
  watched_ = devices;
  bool all = true;
  for (const auto& d : devices) {
    const int wd = inotify_add_watch(fd_, d.c_str(), IN_OPEN | IN_CLOSE);
    if (wd < 0) {
      all = false;
    } else {
      wds_.push_back(wd);
    }
  }
  return all;
}

DeviceWatch::News InotifyWatch::poll(const std::vector<std::string>& devices) {
  if (fd_ < 0) return News::blind;
  bool changed = false;
  if (devices != watched_) {
    complete_ = rewatch(devices);
    // Opens made before the new watches existed left no event, so a new list counts as a change in
    // itself.
    changed = true;
  }
  // The events themselves do not matter, only that there were some.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n > 0) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!complete_) return News::blind;
  return changed ? News::changed : News::quiet;
}

bool DeviceUseScanner::walk(const std::vector<std::string>& devices) {
  for (const int pid : files_.pids()) {
    if (pid == self_) continue;
    const auto files = files_.open_files(pid);
    if (!files) continue;
    for (const auto& f : *files) {
      if (std::find(devices.begin(), devices.end(), f) != devices.end()) return true;
    }
  }
  return false;
}

bool DeviceUseScanner::in_use(const std::vector<std::string>& devices) {
  // No device node, no user: nothing to walk.
  if (devices.empty()) {
    walked_at_.reset();
    return answer_ = false;
  }
  // Polling comes before the walk, so an open or close during the walk stays queued for the next
  // call.
  const auto news = watch_.poll(devices);
  const auto now = clock_();
  // `walked_at_` is tested first because the last clause dereferences it.
  const bool due = !walked_at_ || devices != walked_devices_ || news == DeviceWatch::News::changed || settle_ ||
                   (news == DeviceWatch::News::blind && now - *walked_at_ >= blind_every_);
  if (!due) return answer_;
  // Cleared again by the follow-up walk unless that call reports a change too, so one change costs
  // two walks.
  settle_ = news == DeviceWatch::News::changed;
  walked_at_ = now;
  walked_devices_ = devices;
  return answer_ = walk(devices);
}

}  // namespace nappity::status
