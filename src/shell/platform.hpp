#pragma once
// Per-user folders and launch at sign-in: plain platform calls, no toolkit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/config.hpp"

namespace nappity::shell {

// The program's own settings folder (need not exist yet).
Result<std::filesystem::path> config_folder();
// Where the web views keep local storage and caches.
Result<std::filesystem::path> data_folder();
Result<std::filesystem::path> executable_path();
// The folder of the web process extension beside the executable `exe`: the
// installed layout (<prefix>/bin and <prefix>/lib/nappity/web-extensions, in
// the package and in an AppImage), else the build tree's. None when neither
// holds the extension: the web processes then run without it.
std::optional<std::filesystem::path> web_extensions_directory(const std::filesystem::path& exe);

// Launch at sign-in of this program, with no arguments.
Result<bool> autostart_is_enabled();
Status autostart_enable();
Status autostart_disable();

// Where the package manager puts the program.
inline constexpr std::string_view kInstalledExecutable = "/usr/bin/nappity";

// What the sign-in entry should start: the running executable, or the AppImage file it
// runs from (the executable itself lives in a mount that is gone after sign-out).
struct LaunchOrigin {
  std::filesystem::path executable;
  std::optional<std::filesystem::path> appimage;
};
Result<LaunchOrigin> launch_origin();

// Linux: the autostart entry's file, its Exec value and text, and how desktops read it.
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home);
// One path as a quoted Exec argument, with the string escapes applied.
Result<std::string> quote_exec_argument(const std::string& path);
Result<std::string> autostart_exec(const LaunchOrigin& origin);
std::string autostart_entry_text(const std::string& exec);
// False when the entry's Hidden or X-GNOME-Autostart-enabled key switches it off.
bool autostart_entry_enabled(std::string_view text);

}  // namespace nappity::shell
