#include "status/device_use.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace nappity::status {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// pcmC<digits>D<digits>c
bool is_capture_pcm(std::string_view name) {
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
    if (all_digits(name) && name.size() < 10) out.push_back(std::stoi(name));
  }
  return out;
}

std::optional<std::vector<std::string>> ProcTree::open_files(int pid) {
  const int dir_fd = open((root_ / std::to_string(pid) / "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::nullopt;
  Dir d(fdopendir(dir_fd));
  if (!d) {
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
    out.emplace_back(target, static_cast<std::size_t>(n));
  }
  return out;
}

bool DeviceUseScanner::holds(int pid, const std::vector<std::string>& devices, bool& readable) {
  const auto files = files_.open_files(pid);
  readable = files.has_value();
  if (!files) return false;
  for (const auto& f : *files) {
    if (std::find(devices.begin(), devices.end(), f) != devices.end()) return true;
  }
  return false;
}

bool DeviceUseScanner::in_use(const std::vector<std::string>& devices) {
  // No device node, no user: skip the walk entirely.
  if (devices.empty()) return false;
  const auto now = clock_();
  bool readable = false;
  if (!listed_at_ || now - *listed_at_ >= relist_) {
    listed_at_ = now;
    watched_.clear();
    bool hit = false;
    for (const int pid : files_.pids()) {
      if (pid == self_) continue;
      // Keep walking after a hit so the list stays whole for the next calls.
      const bool h = !hit && holds(pid, devices, readable);
      if (hit || readable) watched_.push_back(pid);
      if (h) {
        hit = true;
        std::rotate(watched_.begin(), watched_.end() - 1, watched_.end());
      }
    }
    return hit;
  }
  for (std::size_t i = 0; i < watched_.size();) {
    if (holds(watched_[i], devices, readable)) {
      // The holder is most likely still holding at the next call.
      std::rotate(watched_.begin(), watched_.begin() + static_cast<std::ptrdiff_t>(i),
                  watched_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
    if (!readable) {
      watched_.erase(watched_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace nappity::status
