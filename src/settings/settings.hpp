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
};

// Strict decoder of the file text: object or array form. Errors name the fault.
Result<Settings> decode_settings_json(std::string_view text);

// The pretty file form, byte for byte.
std::string encode_settings_json(const Settings& s);

Settings sanitize_settings(Settings s);

ReadOutcome read_settings_file(const std::filesystem::path& path);

// Atomic: the file holds the old or the new complete record at every moment.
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
