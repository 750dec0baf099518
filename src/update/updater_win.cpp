/*
 * Saves an installer held in memory to disk and starts it through the Windows shell. The launcher
 * works out the installer's kind from the url and the bundle type, writes the bytes under a fixed
 * name in a new temporary folder, and opens the result with the arguments `installer_start` builds
 * for that kind. Each step reports failure through its return value, and the launch stops at the
 * first one.
 */
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "update/installer.hpp"

namespace nappity::update {

namespace {

// Call this straight after the failing system call, since a later one can overwrite the thread's
// last error.
std::string last_error_text(const char* what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

// A folder of our own under the user's temporary folder; CreateDirectoryW fails on an existing
// name, so nothing placed there earlier can stand in for the installer.
Expected<std::wstring> fresh_temp_folder() {
  using R = Expected<std::wstring>;
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD len = GetTempPathW(MAX_PATH + 1, base);
  // On success the length leaves out the terminator; a larger value is the size the buffer would
  // have needed. The path ends in a backslash, so the folder name is appended directly.
  if (len == 0 || len > MAX_PATH) return R::fail(last_error_text("cannot find the temporary folder"));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring folder = std::wstring(base) + L"nappity-update-" + std::to_wstring(GetCurrentProcessId()) +
                                L"-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return R::ok(folder);
    if (GetLastError() != ERROR_ALREADY_EXISTS) return R::fail(last_error_text("cannot create a temporary folder"));
  }
  return R::fail("cannot create a temporary folder: every name was taken");
}

Step save(const std::wstring& path, std::span<const std::uint8_t> bytes) {
  // No sharing while it is written, and `CREATE_NEW` fails rather than overwrite an existing file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Step::fail(last_error_text("cannot create the installer file"));
  std::size_t done = 0;
  bool good = true;
  while (good && done < bytes.size()) {
    // `WriteFile` counts in 32 bits, so the data goes out in pieces of at most 1 GiB; 2.5 GiB
    // would take three writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    // A write that succeeds with zero bytes counts as failure, or the loop would never end.
    good = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  good = good && FlushFileBuffers(file);
  // The text is built before the handle is closed and the file deleted, as either call may replace
  // the error code. The close must also come before the delete, because the handle shares nothing.
  std::string failure = good ? std::string() : last_error_text("cannot write the installer file");
  CloseHandle(file);
  if (!good) {
    DeleteFileW(path.c_str());
    return Step::fail(failure);
  }
  return ok();
}

Step shell_open(const std::wstring& file, const std::wstring& parameters) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
  // Values up to 32 are the shell's error codes.
  if (result <= 32) return Step::fail("cannot start the installer (shell error " + std::to_string(result) + ")");
  return ok();
}

class WindowsInstallerLauncher final : public InstallerLauncher {
 public:
  explicit WindowsInstallerLauncher(std::string bundle_type) : bundle_type_(std::move(bundle_type)) {}

  Step ready() override { return ok(); }

  Step launch(std::span<const std::uint8_t> installer, const std::string& url) override {
    // The kind is settled before anything touches the disk, so a refused installer leaves no
    // folder behind.
    const InstallerKind kind = installer_kind(url, bundle_type_);
    if (kind == InstallerKind::archive) return Step::fail("an installer inside an archive is not supported");
    if (kind == InstallerKind::unknown) return Step::fail("cannot tell what kind of installer " + url + " is");

    auto folder = fresh_temp_folder();
    if (!folder) return Step::fail(folder.error());
    // Our own file name: the url names nothing on this disk.
    const std::wstring path =
        folder.value() + (kind == InstallerKind::executable ? L"\\Nappity-setup.exe" : L"\\Nappity-setup.msi");
    if (auto saved = save(path, installer); !saved) return saved;

    // The full system path means msiexec.exe is not looked up by name along a search path.
    wchar_t system[MAX_PATH + 1] = {};
    const UINT len = GetSystemDirectoryW(system, MAX_PATH + 1);
    if (len == 0 || len > MAX_PATH) return Step::fail(last_error_text("cannot find the system folder"));
    const InstallerStart start = installer_start(kind, path, system);
    return shell_open(start.file, start.parameters);
  }

 private:
  std::string bundle_type_;
};

}  // namespace

// Passive, and the program starts again once the installer has replaced it (it takes no
// arguments of its own, so none are passed on).
InstallerStart installer_start(InstallerKind kind, const std::wstring& saved, const std::wstring& system_folder) {
  // The saved path is quoted because it is one argument among several: C:\Temp
  // dir\Nappity-setup.msi would otherwise split at the space. An executable is the file being
  // opened, so its path needs no quotes.
  if (kind == InstallerKind::windows_installer)
    return {system_folder + L"\\msiexec.exe", L"/i \"" + saved + L"\" /passive /promptrestart AUTOLAUNCHAPP=True"};
  return {saved, L"/P /UPDATE /R"};
}

std::unique_ptr<InstallerLauncher> make_installer_launcher(const Platform& platform) {
  return std::make_unique<WindowsInstallerLauncher>(platform.bundle_type);
}

}  // namespace nappity::update
