#pragma once
// Per-user folders and launch at sign-in: plain platform calls, no toolkit.

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace nappity::shell {

inline constexpr std::string_view kAppIdentifier = "app.nappity.desktop";

// The program's own settings folder (need not exist yet).
Result<std::filesystem::path> config_folder();
// Where the web views keep local storage and caches.
Result<std::filesystem::path> data_folder();
Result<std::filesystem::path> executable_path();

// Launch at sign-in of the running executable, with no arguments.
Result<bool> autostart_is_enabled();
Status autostart_enable();
Status autostart_disable();

// Linux: the autostart entry's file and its text for an executable path.
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home);
Result<std::string> autostart_entry_text(const std::filesystem::path& executable);

}  // namespace nappity::shell
