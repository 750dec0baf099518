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
};

class StatusProbe {
 public:
  virtual ~StatusProbe() = default;
  // Milliseconds since the last keyboard or mouse input, when readable.
  virtual std::optional<unsigned long long> idle_millis() = 0;
  virtual bool fullscreen() = 0;
  virtual bool in_call() = 0;
};

// Never fails: a probe that cannot answer gives its neutral value.
SystemStatus read_system_status(StatusProbe& probe);

// {"idleSecs":…,"fullscreen":…,"inCall":…}; a whole number of seconds keeps ".0".
std::string encode_system_status(const SystemStatus& s);

// The probe of the platform this program was built for.
std::unique_ptr<StatusProbe> make_platform_probe();

}  // namespace nappity::status
