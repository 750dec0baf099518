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

// Walking every descriptor of every process costs more than a once-a-second
// probe should; the list of processes we may look at is kept for `relist`
// and a process that was found holding a device is looked at first.
class DeviceUseScanner {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  DeviceUseScanner(ProcessFiles& files, int self_pid, std::chrono::milliseconds relist = std::chrono::seconds(5),
                   Clock clock = std::chrono::steady_clock::now)
      : files_(files), self_(self_pid), relist_(relist), clock_(std::move(clock)) {}

  bool in_use(const std::vector<std::string>& devices);

 private:
  bool holds(int pid, const std::vector<std::string>& devices, bool& readable);

  ProcessFiles& files_;
  int self_;
  std::chrono::milliseconds relist_;
  Clock clock_;
  std::vector<int> watched_;
  std::optional<std::chrono::steady_clock::time_point> listed_at_;
};

}  // namespace nappity::status
