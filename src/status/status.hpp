#pragma once
// The system status probe: how long the user has been away, and whether this
// is a bad moment to interrupt. Each platform supplies a backend.

#include <memory>
#include <optional>
#include <string>

namespace nappity::status {

struct SystemStatus {
  std::optional<double> idleSecs;
  bool fullscreen = false;
  bool inCall = false;
  // The desktop's "do not disturb" is on: reminders wait as in a call.
  bool doNotDisturb = false;
  // Where the idle time comes from, when it is readable.
  std::optional<std::string> idleRoute;
  // On a GNOME Wayland session: whether the companion extension answers.
  std::optional<bool> gnomeCompanion;
};

class StatusProbe {
 public:
  virtual ~StatusProbe() = default;
  // Milliseconds since the last keyboard or mouse input, when readable.
  virtual std::optional<unsigned long long> idle_millis() = 0;
  virtual bool fullscreen() = 0;
  virtual bool in_call() = 0;
  virtual bool do_not_disturb() { return false; }
  // The idle route in use; null when there is none.
  virtual const char* idle_route() { return nullptr; }
  // Whether GNOME's companion extension answers; nothing outside GNOME on Wayland.
  virtual std::optional<bool> gnome_companion() { return std::nullopt; }
};

// Never fails: a probe that cannot answer gives its neutral value.
SystemStatus read_system_status(StatusProbe& probe);

// {"idleSecs":…,"fullscreen":…,"inCall":…,"doNotDisturb":…,"idleRoute":…}, then
// "gnomeCompanion" on a GNOME Wayland session only; a whole number of
// seconds keeps ".0".
std::string encode_system_status(const SystemStatus& s);

// The probe of the platform this program was built for.
std::unique_ptr<StatusProbe> make_platform_probe();

}  // namespace nappity::status
