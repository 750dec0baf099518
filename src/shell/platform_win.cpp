// Windows: the roaming and local application-data folders and the Run key.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "shell/platform.hpp"

namespace nappity::shell {

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Nappity";

// The shell allocates the string behind raw, and it must go back through CoTaskMemFree on the
// failing path as well as the good one. The program's own subfolder is only appended to the path
// here, not created.
Result<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  if (FAILED(hr) || !raw) {
    if (raw) CoTaskMemFree(raw);
    return Result<fs::path>::fail("cannot resolve a known folder (HRESULT " + std::to_string(hr) + ")");
  }
  // The path copies the characters, so raw can be freed before p is used.
  fs::path p(raw);
  CoTaskMemFree(raw);
  return Result<fs::path>::ok(p / config::kAppId);
}

}  // namespace

Result<fs::path> config_folder() { return known_folder(FOLDERID_RoamingAppData); }

Result<fs::path> data_folder() { return known_folder(FOLDERID_LocalAppData); }

Result<fs::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  // A buffer that is too small gives a cut-off path and a return value equal to the buffer's size,
  // so only n < size proves that the whole path fitted. Otherwise the buffer doubles, 260 to 520
  // to 1040 characters, and the call is repeated.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Result<fs::path>::fail("cannot find the program's own path");
    if (n < buffer.size()) {
      // Drops the unused zeros at the end, which would otherwise become part of the path.
      buffer.resize(n);
      return Result<fs::path>::ok(fs::path(buffer));
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<bool> autostart_is_enabled() {
  // With no data or size pointer the call only tests that the value exists as a string. The
  // command stored in it is not compared with the present executable path.
  const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS) return Result<bool>::ok(true);
  if (rc == ERROR_FILE_NOT_FOUND) return Result<bool>::ok(false);
  return Result<bool>::fail("cannot read the Run key (error " + std::to_string(rc) + ")");
}

// Writing replaces an earlier value, so enabling again after the program has moved stores the new
// path.
Status autostart_enable() {
  auto exe = executable_path();
  if (!exe) return Status::fail(exe.error());
  // Quoted, so a path with spaces starts this program and nothing else.
  const std::wstring command = L"\"" + exe.value().wstring() + L"\"";
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return Status::fail("cannot open the Run key (error " + std::to_string(rc) + ")");
  // The size is in bytes and includes the closing zero: a command of 10 characters gives (10 + 1)
  // * 2 = 22.
  rc = RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return Status::fail("cannot write the Run key (error " + std::to_string(rc) + ")");
  return Status::ok({});
}

Status autostart_disable() {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  // Without the key there can be no value in it, so autostart is already off and that counts as
  // success. A missing value is treated the same way below, which lets this be called twice.
  if (rc == ERROR_FILE_NOT_FOUND) return Status::ok({});
  if (rc != ERROR_SUCCESS) return Status::fail("cannot open the Run key (error " + std::to_string(rc) + ")");
  rc = RegDeleteValueW(key, kRunValue);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    return Status::fail("cannot remove the Run key value (error " + std::to_string(rc) + ")");
  return Status::ok({});
}

// Autostart is a registry value here, not a file, so the given path comes back unchanged.
fs::path autostart_entry_path(const fs::path& config_home) { return config_home; }

Result<std::string> autostart_entry_text(const fs::path&) {
  return Result<std::string>::fail("desktop entries are a Linux matter");
}

}  // namespace nappity::shell
