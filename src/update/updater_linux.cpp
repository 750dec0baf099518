#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/appimage.hpp"
#include "update/installer.hpp"

extern char** environ;

namespace nappity::update {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::string random_suffix() {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto t = static_cast<unsigned long long>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&bytes);
    std::memcpy(bytes, &t, sizeof bytes);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class AppImageLauncher final : public InstallerLauncher {
 public:
  AppImageLauncher(std::optional<std::filesystem::path> appimage, StartNew start_new)
      : appimage_(std::move(appimage)), start_new_(std::move(start_new)) {}

  Step ready() override {
    if (!appimage_ || appimage_->empty())
      return Step::fail("not running from an AppImage: this copy is not updated by the program");
    if (!appimage_->is_absolute()) return Step::fail("the AppImage path is not absolute: " + appimage_->string());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*appimage_, ec))
      return Step::fail("the running AppImage is not a file: " + appimage_->string());
    return ok();
  }

  Step launch(std::span<const std::uint8_t> installer, const std::string&) override {
    if (auto r = ready(); !r) return r;
    if (auto replaced = replace_file(*appimage_, installer); !replaced) return replaced;
    if (auto started = start_new_(*appimage_); !started)
      return Step::fail("the new version is in place but cannot be started: " + started.error());
    return ok();
  }

 private:
  std::optional<std::filesystem::path> appimage_;
  StartNew start_new_;
};

// Builds that are not an AppImage are updated by the system's package manager.
class PackageManagedLauncher final : public InstallerLauncher {
 public:
  explicit PackageManagedLauncher(std::string bundle_type) : bundle_type_(std::move(bundle_type)) {}
  Step ready() override {
    return Step::fail("a \"" + bundle_type_ + "\" build is updated by the system's package manager");
  }
  Step launch(std::span<const std::uint8_t>, const std::string&) override { return ready(); }

 private:
  std::string bundle_type_;
};

}  // namespace

Step replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const auto folder = target.parent_path();
  const auto temp = folder / ("." + target.filename().string() + ".update-" + random_suffix());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return Step::fail("cannot create " + temp.string() + ": " + errno_text(errno));
  int err = 0;
  // The umask must not decide whether the new version can run.
  if (::fchmod(fd, 0755) != 0) err = errno;
  if (err == 0 && !write_all(fd, bytes)) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Step::fail("cannot replace " + target.string() + ": " + errno_text(err));
  }
  // Makes the rename itself durable; a folder that cannot be synced leaves it to the system.
  if (const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return ok();
}

Expected<PendingStart> start_after_exit(const std::filesystem::path& program) {
  using R = Expected<PendingStart>;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return R::fail("cannot make a pipe: " + errno_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // The waiter reads the pipe as its input and keeps none of this process's other descriptors,
  // so nothing of ours (the single-instance lock, the bus connection) outlives our exit.
  // Its own session: a hang-up of our terminal or process group does not reach it.
  int err = posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (err == 0) err = posix_spawnattr_setsigmask(&attr, &none);
  if (err == 0) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

  // The path is an argument ($0), never part of the script text.
  const std::string path = program.string();
  char sh[] = "sh";
  char dash_c[] = "-c";
  char script[] = "read -r _; exec \"$0\" </dev/null";
  char* argv[] = {sh, dash_c, script, const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  if (err == 0) err = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    return R::fail("cannot start the waiter: " + errno_text(err));
  }
  return R::ok(PendingStart{pid, fds[1]});
}

StartNew start_new_after_exit() {
  return [](const std::filesystem::path& program) {
    auto pending = start_after_exit(program);
    if (!pending) return Step::fail(pending.error());
    // The holding end stays open on purpose: this process's exit is what starts the new version.
    return ok();
  };
}

std::unique_ptr<InstallerLauncher> make_appimage_launcher(std::optional<std::filesystem::path> appimage,
                                                          StartNew start_new) {
  return std::make_unique<AppImageLauncher>(std::move(appimage), std::move(start_new));
}

std::unique_ptr<InstallerLauncher> make_installer_launcher(const Platform& platform) {
  if (platform.bundle_type != "appimage") return std::make_unique<PackageManagedLauncher>(platform.bundle_type);
  // Only the image this very executable was mounted from is ours to replace: a program
  // installed under /usr never is, even when started with an AppImage's environment.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_appimage_launcher(std::nullopt, start_new_after_exit());
  return make_appimage_launcher(running_appimage(exe, std::getenv("APPIMAGE"), std::getenv("APPDIR")),
                                start_new_after_exit());
}

}  // namespace nappity::update
