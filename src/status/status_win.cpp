// Windows backend: the last input tick, the shell's notification state and
// the per-user registry, behind the interfaces the probe's rules use.
#include <windows.h>
#include <shellapi.h>

#include <mutex>

#include "status/windows_probe.hpp"

namespace nappity::status {

namespace {

// Names are copied unit by unit between the two types, without conversion, which holds only while
// both are 16 bits wide.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(sizeof(LASTINPUTINFO) == 8);

// The copy also supplies the terminating zero that the registry calls need and a string view
// doesn't promise.
std::wstring to_wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

class Win32InputClock final : public InputClock {
 public:
  std::optional<std::uint32_t> last_input_tick() override {
    LASTINPUTINFO info{};
    // Has to be set before the call: GetLastInputInfo uses it to check the structure and fails on
    // a wrong size.
    info.cbSize = sizeof(info);
    if (!GetLastInputInfo(&info)) return std::nullopt;
    return info.dwTime;
  }
  // Same 32-bit millisecond clock as dwTime. It wraps to 0 after about 49.7 days, so a difference
  // between the two must be taken in unsigned 32-bit arithmetic.
  std::uint32_t tick_count() override { return GetTickCount(); }
};

class Win32NotificationState final : public NotificationState {
 public:
  long query(int& state) override {
    // Zero is none of the named states, and it gives state a defined value even if the call fails.
    // The caller has to look at the returned HRESULT first.
    QUERY_USER_NOTIFICATION_STATE s = static_cast<QUERY_USER_NOTIFICATION_STATE>(0);
    const HRESULT hr = SHQueryUserNotificationState(&s);
    state = static_cast<int>(s);
    return hr;
  }
};

// A RegKey is an HKEY in another type, with no owner behind it: a key that was opened here stays
// open until it is passed to close.
class Win32Registry final : public RegistryReader {
 public:
  std::optional<RegKey> open_user_key(std::u16string_view path) override {
    return open(HKEY_CURRENT_USER, path);
  }

  std::optional<RegKey> open_subkey(RegKey parent, std::u16string_view name) override {
    return open(to_hkey(parent), name);
  }

  EnumResult enum_subkey(RegKey key, std::uint32_t index, std::u16string& name) override {
    wchar_t buffer[2048];
    // Counted in characters, not bytes. On return it holds the name's length without the
    // terminating zero, which is why assign can use it directly.
    DWORD length = 2048;
    const LSTATUS rc = RegEnumKeyExW(to_hkey(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return EnumResult::no_more;
    if (rc != ERROR_SUCCESS) return EnumResult::failed;
    name.assign(buffer, buffer + length);
    return EnumResult::ok;
  }

  std::optional<RegValue> read_value(RegKey key, std::u16string_view name) override {
    const std::wstring wide = to_wide(name);
    // One byte more than a QWORD, so a longer value reads as the wrong size.
    BYTE data[9] = {};
    // In bytes: the capacity going in, the value's real size coming out. A QWORD returns 8 and a
    // 9-byte value 9, while a longer one fails with ERROR_MORE_DATA and reads as no value.
    DWORD type = 0, size = sizeof(data);
    const LSTATUS rc = RegQueryValueExW(to_hkey(key), wide.c_str(), nullptr, &type, data, &size);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return RegValue{type, std::vector<std::uint8_t>(data, data + size)};
  }

  void close(RegKey key) override { RegCloseKey(to_hkey(key)); }

 private:
  static HKEY to_hkey(RegKey key) { return reinterpret_cast<HKEY>(key); }

  static std::optional<RegKey> open(HKEY parent, std::u16string_view path) {
    const std::wstring wide = to_wide(path);
    HKEY out = nullptr;
    if (RegOpenKeyExW(parent, wide.c_str(), 0, KEY_READ, &out) != ERROR_SUCCESS) return std::nullopt;
    return reinterpret_cast<RegKey>(out);
  }
};

// Joins the three readers to WindowsProbe, which holds the rules. Do-not-disturb and the GNOME
// companion are left to the base class.
class Win32Probe final : public StatusProbe {
 public:
  std::optional<unsigned long long> idle_millis() override { return probe_.idle_millis(); }
  bool fullscreen() override { return probe_.fullscreen(); }
  bool in_call() override { return probe_.in_call(); }
  const char* idle_route() override { return probe_.idle_route(); }

 private:
  Win32InputClock clock_;
  Win32NotificationState notifications_;
  Win32Registry registry_;
  // Must stay below the three readers: members are initialised in declaration order, and this one
  // is built from them.
  WindowsProbe probe_{clock_, notifications_, registry_};
};

}  // namespace

std::unique_ptr<StatusProbe> make_platform_probe() { return std::make_unique<Win32Probe>(); }

}  // namespace nappity::status
