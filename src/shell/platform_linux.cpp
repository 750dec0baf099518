#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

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

// A value of the desktop entry's Exec key: always quoted, with the quoting
// and the general string escapes applied, so no path can change the command.
Result<std::string> exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '\n' || c == '\r' || c == '\t' || c == '\0')
      return Result<std::string>::fail("the program's path holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return Result<std::string>::ok(value);
}

}  // namespace

Result<fs::path> config_folder() {
  auto base = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return Result<fs::path>::ok(base.value() / kAppIdentifier);
}

Result<fs::path> data_folder() {
  auto base = xdg_home("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return Result<fs::path>::ok(base.value() / kAppIdentifier);
}

Result<fs::path> executable_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<fs::path>::fail("cannot find the program's own path: " + ec.message());
  return Result<fs::path>::ok(p);
}

fs::path autostart_entry_path(const fs::path& config_home) { return config_home / "autostart" / "nappity.desktop"; }

Result<std::string> autostart_entry_text(const fs::path& executable) {
  auto exec = exec_value(executable.string());
  if (!exec) return exec;
  return Result<std::string>::ok(
      "[Desktop Entry]\n"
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
      exec.value() +
      "\n"
      "Terminal=false\n"
      "StartupNotify=false\n"
      "X-GNOME-Autostart-enabled=true\n");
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
  return Result<bool>::ok(fs::is_regular_file(path.value(), ec));
}

Status autostart_enable() {
  auto path = entry_path();
  if (!path) return Status::fail(path.error());
  auto exe = executable_path();
  if (!exe) return Status::fail(exe.error());
  auto text = autostart_entry_text(exe.value());
  if (!text) return Status::fail(text.error());

  std::error_code ec;
  fs::create_directories(path.value().parent_path(), ec);
  if (ec) return Status::fail("cannot create " + path.value().parent_path().string() + ": " + ec.message());
  // Written beside the entry and renamed over it, so a reader never sees half a file.
  const auto temp = fs::path(path.value()).concat(".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.value();
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return Status::fail("cannot write " + temp.string());
    }
  }
  fs::rename(temp, path.value(), ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Status::fail("cannot write " + path.value().string() + ": " + ec.message());
  }
  return Status::ok({});
}

Status autostart_disable() {
  auto path = entry_path();
  if (!path) return Status::fail(path.error());
  std::error_code ec;
  fs::remove(path.value(), ec);
  if (ec) return Status::fail("cannot remove " + path.value().string() + ": " + ec.message());
  return Status::ok({});
}

}  // namespace nappity::shell
