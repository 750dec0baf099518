// The settings file on POSIX systems: open flags keep pipes and devices from blocking or
// passing for files, renameat2 keeps every broken copy, rename replaces atomically.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <system_error>
#include <vector>

#include "settings/settings.hpp"
#include "settings/settings_file.hpp"

namespace nappity::settings_file {

namespace {

std::string error_text(int err) { return std::generic_category().message(err); }

// Microseconds, so that copies made in one second still sort by time.
std::string utc_stamp() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm {};
  ::gmtime_r(&now.tv_sec, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y%m%dT%H%M%S", &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%s.%06ldZ", date, static_cast<long>(now.tv_nsec / 1000));
  return text;
}

// Renames without ever replacing an earlier copy.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: check, then rename (start-up runs alone).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes all but the newest kKeptBrokenFiles copies. A folder kept aside is never removed.
void prune_broken_copies(const std::filesystem::path& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::string_view(e->d_name).starts_with(prefix)) names.emplace_back(e->d_name);
  // The stamp sorts by time; a copy within the same microsecond carries a suffix that sorts after.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = kKeptBrokenFiles; i < names.size(); ++i) ::unlinkat(::dirfd(d), names[i].c_str(), 0);
  ::closedir(d);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Temporaries are ".<file name>.<pid>.<16 hex digits>.tmp" beside the file.
std::string temp_prefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

std::string temp_name(const std::filesystem::path& path) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
  return temp_prefix(path) + std::to_string(::getpid()) + "." + hex + ".tmp";
}

}  // namespace

ReadResult read_bytes(const std::filesystem::path& path, std::string& out, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    // Missing, or the folder above is missing: nothing of the user's is there. A dangling
    // link is something of theirs, and is kept like any unusable file.
    if ((err == ENOENT || err == ENOTDIR) && ::lstat(path.c_str(), &st) != 0) return ReadResult::missing;
    why = "cannot be opened: " + error_text(err);
    return ReadResult::unusable;
  }
  struct stat st {};
  ReadResult result = ReadResult::ok;
  if (::fstat(fd, &st) != 0) {
    why = "cannot be examined: " + error_text(errno);
    result = ReadResult::unusable;
  } else if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a folder" : S_ISFIFO(st.st_mode) ? "is a pipe" : "is not a regular file";
    result = ReadResult::unusable;
  } else {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = "cannot be read: " + error_text(errno);
        result = ReadResult::unusable;
        break;
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > kMaxSettingsFileBytes) {
        why = "is larger than " + std::to_string(kMaxSettingsFileBytes / 1024) + " KiB";
        result = ReadResult::unusable;
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

void remove_stale_temporaries(const std::filesystem::path& path, bool any_other) {
  const std::filesystem::path dir = folder_of(path);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = temp_prefix(path);
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos || middle.size() - dot - 1 != 16) continue;
    if (middle.find_first_not_of("0123456789abcdef", dot + 1) != std::string_view::npos) continue;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(middle.data(), middle.data() + dot, pid);
    if (ec != std::errc() || end != middle.data() + dot || pid <= 0 || pid == self) continue;
    if (!any_other && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// A link (a user's dotfiles kept elsewhere) is followed so the link stays. A link to nowhere leads
// to the file it names, made by the write.
Result<std::filesystem::path> write_target(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Result<std::filesystem::path>::ok(at);
    std::error_code ec;
    const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) return Result<std::filesystem::path>::fail(ec.message());
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return Result<std::filesystem::path>::fail(error_text(ELOOP));
}


Result<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + ".broken-";
  const std::string base = prefix + utc_stamp();
  int err = 0;
  for (int n = 1; n <= 100; ++n) {
    const std::filesystem::path to = dir / (n == 1 ? base : base + "-" + std::to_string(n));
    err = rename_no_replace(path, to);
    if (err == 0) {
      prune_broken_copies(dir, prefix);
      return Result<std::filesystem::path>::ok(to);
    }
    if (err != EEXIST) break;
  }
  return Result<std::filesystem::path>::fail(error_text(err));
}

Status replace_with(const std::filesystem::path& target, std::string_view text) {
  const std::filesystem::path dir = folder_of(target);
  // The temporary lies beside the file it replaces: a rename within one folder is atomic.
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = dir / temp_name(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || attempt == 8)) return Status::fail(error_text(errno));
  }

  int err = 0;
  if (!write_all(fd, text) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Status::fail(error_text(err));
  }

  // Makes the rename itself durable. A folder that cannot be opened is left at that (the rename is
  // done); a failed sync is reported, as the new record may not outlive a crash.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    if (::fsync(dfd) != 0 && errno != EINVAL) err = errno;
    ::close(dfd);
  }
  if (err != 0) return Status::fail(error_text(err));
  return Status::ok(Unit{});
}

}  // namespace nappity::settings_file
