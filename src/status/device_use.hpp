#pragma once
// Whether another program holds a microphone or camera open: capture sound
// devices and video devices found among the open files of the processes we
// may look at.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nappity::status {

// Capture PCM nodes (snd/pcmC<card>D<device>c) and video nodes (video*) under a device folder.
std::vector<std::string> capture_devices(const std::filesystem::path& dev_root);

class ProcessFiles {
 public:
  virtual ~ProcessFiles() = default;
  virtual std::vector<int> pids() = 0;
  // Where the process's open descriptors point, or nothing when we may not look.
  virtual std::optional<std::vector<std::string>> open_files(int pid) = 0;
};

// Reads a /proc-shaped tree: <root>/<pid>/fd/<n> symbolic links.
class ProcTree final : public ProcessFiles {
 public:
  explicit ProcTree(std::filesystem::path root = "/proc") : root_(std::move(root)) {}
  std::vector<int> pids() override;
  std::optional<std::vector<std::string>> open_files(int pid) override;

 private:
  std::filesystem::path root_;
};

// Told whether any capture device was opened or closed since the last poll.
class DeviceWatch {
 public:
  enum class News { quiet, changed, blind };
  virtual ~DeviceWatch() = default;
  // `blind` when the devices cannot be watched, so the caller has to look itself.
  virtual News poll(const std::vector<std::string>& devices) = 0;
};

// inotify open and close events on the device nodes themselves.
class InotifyWatch final : public DeviceWatch {
 public:
  InotifyWatch();
  ~InotifyWatch() override;
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;
  News poll(const std::vector<std::string>& devices) override;

 private:
  bool rewatch(const std::vector<std::string>& devices);

  int fd_ = -1;
  std::vector<std::string> watched_;
  std::vector<int> wds_;
  bool complete_ = false;
};

// Walking every descriptor of every process costs tens of milliseconds on a
// desktop, too much for once a second; so the walk runs only when a device
// was opened or closed (and once more on the call after, in case the opener
// had not installed its descriptor yet), or now and then when blind.
class DeviceUseScanner {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  DeviceUseScanner(ProcessFiles& files, DeviceWatch& watch, int self_pid,
                   std::chrono::milliseconds blind_every = std::chrono::seconds(5),
                   Clock clock = std::chrono::steady_clock::now)
      : files_(files), watch_(watch), self_(self_pid), blind_every_(blind_every), clock_(std::move(clock)) {}

  bool in_use(const std::vector<std::string>& devices);

  // One look at every process we may read, ourselves excluded.
  bool walk(const std::vector<std::string>& devices);

 private:
  ProcessFiles& files_;
  DeviceWatch& watch_;
  int self_;
  std::chrono::milliseconds blind_every_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> walked_at_;
  std::vector<std::string> walked_devices_;
  bool answer_ = false;
  bool settle_ = false;
};

}  // namespace nappity::status
