#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/appimage.hpp"
#include "i18n/i18n.hpp"
#include "shell/platform.hpp"

namespace nappity::shell {

namespace fs = std::filesystem;

namespace {

// XDG base folders must be absolute; a relative value is ignored.
Result<fs::path> xdg_home(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return Result<fs::path>::ok(v);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return Result<fs::path>::fail(std::string("neither $") + variable + " nor $HOME is set");
  return Result<fs::path>::ok(fs::path(home) / fallback);
}

// The general string escapes of a desktop entry value: a backslash is written twice.
std::string escape_value(const std::string& text) {
  std::string value;
  for (char c : text) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

bool is_true(std::string_view value) { return value == "true" || value == "1"; }
bool is_false(std::string_view value) { return value == "false" || value == "0"; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<fs::path> config_folder() {
  auto base = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return Result<fs::path>::ok(base.value() / config::kAppId);
}

Result<fs::path> data_folder() {
  auto base = xdg_home("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return Result<fs::path>::ok(base.value() / config::kAppId);
}

Result<fs::path> executable_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<fs::path>::fail("cannot find the program's own path: " + ec.message());
  return Result<fs::path>::ok(p);
}

std::optional<fs::path> web_extensions_directory(const fs::path& exe) {
  const fs::path bin = exe.parent_path();
  for (const fs::path& dir : {bin.parent_path() / "lib" / "nappity" / "web-extensions", bin / "web-extensions"}) {
    std::error_code ec;
    if (fs::is_regular_file(dir / "libnappity-webext.so", ec)) return dir;
  }
  return std::nullopt;
}

fs::path autostart_entry_path(const fs::path& config_home) { return config_home / "autostart" / "nappity.desktop"; }

Result<std::string> quote_exec_argument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '\n' || c == '\r' || c == '\t' || c == '\0')
      return Result<std::string>::fail("the program's path holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return Result<std::string>::ok(escape_value(quoted));
}

Result<std::string> autostart_exec(const LaunchOrigin& origin) {
  if (origin.appimage) return quote_exec_argument(origin.appimage->string());
  // The package's command is found on the PATH: the entry outlives a move of /usr.
  if (origin.executable == kInstalledExecutable) return Result<std::string>::ok("nappity");
  if (!origin.executable.is_absolute())
    return Result<std::string>::fail("the program's path is not absolute: " + origin.executable.string());
  return quote_exec_argument(origin.executable.string());
}

Result<LaunchOrigin> launch_origin() {
  auto exe = executable_path();
  if (!exe) return Result<LaunchOrigin>::fail(exe.error());
  return Result<LaunchOrigin>::ok(
      LaunchOrigin{exe.value(), running_appimage(exe.value(), std::getenv("APPIMAGE"), std::getenv("APPDIR"))});
}

std::string autostart_entry_text(const std::string& exec) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Nappity\n"
         "Comment=" +
         std::string(i18n::text(i18n::Text::app_tagline, i18n::Language::english)) +
         "\n"
         // Desktops fall back from zh_TW, zh_CN, zh_HK to "zh": every Chinese locale reads it.
         "Comment[zh]=" +
         std::string(i18n::text(i18n::Text::app_tagline, i18n::Language::traditional_chinese)) +
         "\n"
         "Exec=" +
         exec +
         "\n"
         "Icon=" +
         std::string(config::kAppId) +
         "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_enabled(std::string_view text) {
  bool in_main_group = false;
  bool enabled = true;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    // Either key switches the entry off, as the desktops that write them read them.
    if (key == "Hidden" && is_true(value)) enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && is_false(value)) enabled = false;
  }
  return enabled;
}

namespace {

Result<fs::path> entry_path() {
  auto base = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return Result<fs::path>::ok(autostart_entry_path(base.value()));
}

}  // namespace

Result<bool> autostart_is_enabled() {
  auto path = entry_path();
  if (!path) return Result<bool>::fail(path.error());
  std::error_code ec;
  if (!fs::is_regular_file(path.value(), ec)) return Result<bool>::ok(false);
  std::ifstream in(path.value(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return Result<bool>::fail("cannot read " + path.value().string());
  return Result<bool>::ok(autostart_entry_enabled(text.str()));
}

Status autostart_enable() {
  auto path = entry_path();
  if (!path) return Status::fail(path.error());
  auto origin = launch_origin();
  if (!origin) return Status::fail(origin.error());
  auto exec = autostart_exec(origin.value());
  if (!exec) return Status::fail(exec.error());
  const std::string text = autostart_entry_text(exec.value());

  std::error_code ec;
  fs::create_directories(path.value().parent_path(), ec);
  if (ec) return Status::fail("cannot create " + path.value().parent_path().string() + ": " + ec.message());
  // Written beside the entry and renamed over it, so a reader never sees half a file.
  const auto temp = fs::path(path.value()).concat(".tmp");
  const auto failed = [&](const std::string& what, int err) {
    ::unlink(temp.c_str());
    return Status::fail("cannot write " + what + ": " + std::generic_category().message(err));
  };
  // Created afresh, never opened through a link or over a file someone else left there.
  const auto create = [&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); };
  int fd = create();
  if (fd < 0 && errno == EEXIST) {
    // A temporary of an earlier write that was cut short, or a planted link: the name itself goes,
    // never what a link points to.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
      return Status::fail("cannot write " + temp.string() + ": " + std::generic_category().message(errno));
    fd = create();
  }
  // Nothing was made, so nothing is removed (a name taken again after it was cleared is not ours).
  if (fd < 0) return Status::fail("cannot write " + temp.string() + ": " + std::generic_category().message(errno));
  int err = 0;
  for (std::string_view rest = text; !rest.empty() && err == 0;) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return failed(temp.string(), err);
  if (::rename(temp.c_str(), path.value().c_str()) != 0) return failed(path.value().string(), errno);
  return Status::ok({});
}

Status autostart_disable() {
  auto path = entry_path();
  if (!path) return Status::fail(path.error());
  std::error_code ec;
  fs::remove(path.value(), ec);
  if (ec) {
    // A folder that cannot be changed (read-only, say) refuses even to remove what is not there;
    // no entry means the switch is off already.
    struct stat st {};
    if (::lstat(path.value().c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return Status::ok({});
    return Status::fail("cannot remove " + path.value().string() + ": " + ec.message());
  }
  return Status::ok({});
}

}  // namespace nappity::shell
