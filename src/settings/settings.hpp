#pragma once
// The user's settings record, its strict file codec and the shared store.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nappity {

struct Settings {
  std::string species = "cat";
  std::string name = "咪咪";
  std::uint32_t intervalMin = 30;
  std::uint32_t breakMin = 3;
  std::string timing = "active";
  std::string dismiss = "feed";
  std::string size = "m";
  std::string activity = "normal";
  std::string sound = "remind";
  bool autoQuiet = true;
  bool strict = false;

  bool operator==(const Settings&) const = default;
};

struct ReadOutcome {
  Settings settings;
  bool first_run = false;
  // A file was there but could not be used: why, and where it was moved (empty with
  // `keep_error` when it could not be moved; the defaults are then not written over it).
  std::string problem;
  std::filesystem::path kept_as;
  std::string keep_error;
  // The defaults could not be written (first run or after moving a file aside).
  std::string write_error;
};

inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;
// Copies of unusable files kept beside the settings file, newest first.
inline constexpr std::size_t kKeptBrokenFiles = 5;

// Strict decoder of the file text: object or array form. Errors name the fault.
Result<Settings> decode_settings_json(std::string_view text);

// The pretty file form, byte for byte.
std::string encode_settings_json(const Settings& s);

// What a stored or received record keeps: unknown words and out-of-range numbers become the
// defaults; the name is cleaned by pet_name::clean and, when nothing is left, is the species'
// default name.
Settings sanitize_settings(Settings s);

// The name of a pet of this species that has none of its own.
std::string default_pet_name(std::string_view species);

// Start-up: the record in force. A missing file is a first run; a file that cannot be used (not a
// regular file, too large, unreadable, not a record) is moved to "<name>.broken-<UTC time>" and
// the defaults are written in its place. Temporaries other processes left behind are removed.
ReadOutcome read_settings_file(const std::filesystem::path& path);

// Atomic: the file holds the old or the new complete record at every moment. When `path` is a
// link, the file it leads to is replaced and the link stays.
Status write_settings_file(const std::filesystem::path& path, const Settings& s);

class SettingsStore {
 public:
  // Called after a successful save, outside the lock; a failure is its message. Empty: no event.
  using Announce = std::function<Status(const Settings&)>;

  SettingsStore(std::filesystem::path path, Settings in_force);

  Settings get() const;
  Result<Settings> save(const Settings& received, const Announce& announce);
  const std::filesystem::path& path() const { return path_; }

 private:
  mutable std::mutex lock_;
  const std::filesystem::path path_;
  Settings settings_;
};

}  // namespace nappity
