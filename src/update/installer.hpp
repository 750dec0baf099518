#pragma once
// Starting a downloaded installer: each platform has its own way.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "update/pass.hpp"

namespace nappity::update {

enum class InstallerKind { executable, windows_installer, archive, unknown };

// Judged by the file name at the end of the url's path, else by the build's installer kind.
InstallerKind installer_kind(std::string_view url, std::string_view bundle_type);

// The launcher of the platform this program was built for.
std::unique_ptr<InstallerLauncher> make_installer_launcher(const Platform& platform);

#ifdef _WIN32
// How a saved installer of this kind (executable or Windows Installer package) is started.
struct InstallerStart {
  std::wstring file;
  std::wstring parameters;
};
InstallerStart installer_start(InstallerKind kind, const std::wstring& saved, const std::wstring& system_folder);
#else
// Writes the file beside target under a temporary name (mode 0755, synced to disk) and renames
// it over target, so target is at every moment either the old or the new complete file.
Step replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

struct PendingStart {
  pid_t waiter = -1;
  int hold_fd = -1;  // the program starts once this end is closed, by exit or by hand
};

// Starts program, detached, only after this process has ended: a small waiter blocks on a
// pipe whose writing end only this process holds.
Expected<PendingStart> start_after_exit(const std::filesystem::path& program);

// Replaces the running AppImage (the file the APPIMAGE variable names, when this executable
// runs from its mount) and has start_new
// start the new one once this process has ended.
using StartNew = std::function<Step(const std::filesystem::path& program)>;
std::unique_ptr<InstallerLauncher> make_appimage_launcher(std::optional<std::filesystem::path> appimage,
                                                          StartNew start_new);
StartNew start_new_after_exit();
#endif

}  // namespace nappity::update
