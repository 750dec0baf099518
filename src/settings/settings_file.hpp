#pragma once
// What the settings file needs of the file system, one implementation per platform
// (settings_file_posix.cpp, settings_file_win.cpp). The record's rules stay in settings.cpp.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nappity::settings_file {

enum class ReadResult { ok, missing, unusable };

// Opens without blocking on a pipe and without taking a device or folder for a file; reads at
// most kMaxSettingsFileBytes. Missing: nothing at all is at the path (a dangling link is
// something of the user's). `why` says what made the file unusable.
ReadResult read_bytes(const std::filesystem::path& path, std::string& out, std::string& why);

// Moves the unusable file (or folder, or link) to "<name>.broken-<UTC stamp>" without ever
// replacing an earlier copy, then keeps only the newest kKeptBrokenFiles copies; a folder kept
// aside is never removed. The new name, or the error.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);

// Where a write of `path` lands: the file itself or, when it is a link, the file it leads to.
Result<std::filesystem::path> write_target(const std::filesystem::path& path);

// Removes temporaries beside `file` left by writers that were killed between create and rename.
// Our own process's are writes in flight. At start-up (`any_other`) no other instance writes,
// and a process id seen alive may be a later process reusing it.
void remove_stale_temporaries(const std::filesystem::path& file, bool any_other);

// Atomic replace: a temporary beside `target`, written and flushed to the disk, renamed over it.
// The error is the system's message.
Status replace_with(const std::filesystem::path& target, std::string_view text);

// The folder a file lies in ("." for a bare name).
inline std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

}  // namespace nappity::settings_file
