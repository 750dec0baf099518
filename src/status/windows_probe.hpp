#pragma once
// The Windows probe as plain code: idle time from the 32-bit tick counter,
// the shell's notification state, and the capability consent store, each
// reached through a small interface so the rules run anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status/status.hpp"

namespace nappity::status {

// Milliseconds between two readings of a 32-bit tick counter; a counter that
// has wrapped in between still gives the true (small) difference.
inline std::uint32_t elapsed_ticks(std::uint32_t now, std::uint32_t then) { return now - then; }

class InputClock {
 public:
  virtual ~InputClock() = default;
  // Tick count of the last input, or nothing when it cannot be read.
  virtual std::optional<std::uint32_t> last_input_tick() = 0;
  virtual std::uint32_t tick_count() = 0;
};

class NotificationState {
 public:
  virtual ~NotificationState() = default;
  // The query's HRESULT; `state` is only meaningful when it is 0.
  virtual long query(int& state) = 0;
};

// Busy, full-screen Direct3D and presentation mode; every other state and any failure are not.
bool notification_state_is_fullscreen(long hresult, int state);

using RegKey = std::uintptr_t;

inline constexpr std::uint32_t kRegQword = 11;

struct RegValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

enum class EnumResult { ok, no_more, failed };

// Read-only access to the current user's registry hive.
class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  virtual std::optional<RegKey> open_user_key(std::u16string_view path) = 0;
  virtual std::optional<RegKey> open_subkey(RegKey parent, std::u16string_view name) = 0;
  virtual EnumResult enum_subkey(RegKey key, std::uint32_t index, std::u16string& name) = 0;
  // The value's type and bytes, or nothing when it is missing or cannot be read.
  virtual std::optional<RegValue> read_value(RegKey key, std::u16string_view name) = 0;
  virtual void close(RegKey key) = 0;
};

bool valid_utf16(std::u16string_view s);

// A REG_QWORD of exactly eight bytes, little-endian; anything else is unreadable.
std::optional<std::uint64_t> qword_of(const std::optional<RegValue>& v);

// Whether any entry under an open capability key has started a use that has not stopped.
bool consent_scan(RegistryReader& reg, RegKey key);

// Microphone first; the webcam is only looked at when the microphone has no user.
bool capability_in_use(RegistryReader& reg);

class WindowsProbe final : public StatusProbe {
 public:
  WindowsProbe(InputClock& clock, NotificationState& notifications, RegistryReader& registry)
      : clock_(clock), notifications_(notifications), registry_(registry) {}
  std::optional<unsigned long long> idle_millis() override;
  bool fullscreen() override;
  bool in_call() override { return capability_in_use(registry_); }
  const char* idle_route() override { return "GetLastInputInfo"; }

 private:
  InputClock& clock_;
  NotificationState& notifications_;
  RegistryReader& registry_;
};

}  // namespace nappity::status
