// The settings file on Windows: wide paths throughout, a handle's own type and attributes tell a
// file from a folder or a pipe, MoveFileExW without replace keeps every broken copy, and with
// replace and write-through it is the atomic, durable rename.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "common/win_text.hpp"
#include "settings/settings.hpp"
#include "settings/settings_file.hpp"

namespace nappity::settings_file {

namespace fs = std::filesystem;

namespace {

// Closes the handle when it goes.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
  explicit operator bool() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Microseconds, so that copies made in one second still sort by time.
std::wstring utc_stamp() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  SYSTEMTIME st{};
  FileTimeToSystemTime(&ft, &st);
  const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  wchar_t text[40];
  std::swprintf(text, 40, L"%04u%02u%02uT%02u%02u%02u.%06luZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond, static_cast<unsigned long>((ticks / 10) % 1000000));
  return text;
}

// The names in `dir` that start with `prefix`, with whether each is a folder. Patterns also match
// short 8.3 names, so the prefix is checked again on the long one.
std::vector<std::pair<std::wstring, bool>> names_starting_with(const fs::path& dir, const std::wstring& prefix) {
  std::vector<std::pair<std::wstring, bool>> names;
  WIN32_FIND_DATAW found{};
  const fs::path pattern = dir / (prefix + L"*");
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name.starts_with(prefix)) names.emplace_back(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

void prune_broken_copies(const fs::path& dir, const std::wstring& prefix) {
  auto names = names_starting_with(dir, prefix);
  // The stamp sorts by time; a copy within the same microsecond carries a suffix that sorts after.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = kKeptBrokenFiles; i < names.size(); ++i)
    if (!names[i].second) DeleteFileW((dir / names[i].first).c_str());
}

// Temporaries are ".<file name>.<process id>.<16 hex digits>.tmp" beside the file.
std::wstring temp_prefix(const fs::path& path) { return L"." + path.filename().wstring() + L"."; }

std::wstring temp_name(const fs::path& path) {
  thread_local std::mt19937_64 rng{(static_cast<unsigned long long>(std::random_device{}()) << 32) ^ GetTickCount64()};
  wchar_t hex[17];
  std::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(rng()));
  return temp_prefix(path) + std::to_wstring(GetCurrentProcessId()) + L"." + hex + L".tmp";
}

// A process id that cannot be opened for lack of rights is somebody's live process.
bool process_alive(DWORD pid) {
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  return GetExitCodeProcess(process.h, &code) && code == STILL_ACTIVE;
}

bool write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
    if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// Another program (a virus scanner, a backup tool) may hold the file for a moment.
bool transient(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION || err == ERROR_ACCESS_DENIED;
}

}  // namespace

ReadResult read_bytes(const fs::path& path, std::string& out, std::string& why) {
  // Backup semantics let a folder open too, so it is told apart rather than read as "access denied".
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD err = GetLastError();
    // Missing, or the folder above is missing: nothing of the user's is there. A link that leads
    // nowhere is something of theirs, and is kept like any unusable file.
    if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) &&
        GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
      return ReadResult::missing;
    why = "cannot be opened: " + win::error_text(err);
    return ReadResult::unusable;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.h, &info)) {
    why = "cannot be examined: " + win::error_text(GetLastError());
    return ReadResult::unusable;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "is a folder";
    return ReadResult::unusable;
  }
  if (GetFileType(file.h) != FILE_TYPE_DISK) {
    why = "is not a regular file";
    return ReadResult::unusable;
  }
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buf, sizeof buf, &n, nullptr)) {
      why = "cannot be read: " + win::error_text(GetLastError());
      return ReadResult::unusable;
    }
    if (n == 0) break;
    out.append(buf, n);
    if (out.size() > kMaxSettingsFileBytes) {
      why = "is larger than " + std::to_string(kMaxSettingsFileBytes / 1024) + " KiB";
      return ReadResult::unusable;
    }
  }
  return ReadResult::ok;
}

Result<fs::path> keep_aside(const fs::path& path) {
  const fs::path dir = folder_of(path);
  const std::wstring prefix = path.filename().wstring() + L".broken-";
  const std::wstring base = prefix + utc_stamp();
  DWORD err = 0;
  for (int n = 1; n <= 100; ++n) {
    const fs::path to = dir / (n == 1 ? base : base + L"-" + std::to_wstring(n));
    // Without MOVEFILE_REPLACE_EXISTING an earlier copy at that name is never replaced.
    if (MoveFileExW(path.c_str(), to.c_str(), 0)) {
      prune_broken_copies(dir, prefix);
      return Result<fs::path>::ok(to);
    }
    err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) break;
  }
  return Result<fs::path>::fail(win::error_text(err));
}

Result<fs::path> write_target(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return Result<fs::path>::ok(path);
  // A link (a user's dotfiles kept elsewhere): the file it leads to, so the link stays. One that
  // leads nowhere is replaced by the file.
  const Handle file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return Result<fs::path>::ok(path);
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(file.h, final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return Result<fs::path>::fail("cannot follow the link: " + win::error_text(GetLastError()));
    if (n < final.size()) {
      final.resize(n);
      break;
    }
    final.resize(n);
  }
  // "\\?\C:\..." and "\\?\UNC\server\..." name the same places as "C:\..." and "\\server\...".
  if (final.starts_with(L"\\\\?\\UNC\\"))
    final = L"\\\\" + final.substr(8);
  else if (final.starts_with(L"\\\\?\\"))
    final = final.substr(4);
  return Result<fs::path>::ok(fs::path(final));
}

void remove_stale_temporaries(const fs::path& path, bool any_other) {
  const fs::path dir = folder_of(path);
  const std::wstring prefix = temp_prefix(path);
  const DWORD self = GetCurrentProcessId();
  for (const auto& [name, folder] : names_starting_with(dir, prefix)) {
    if (folder || !name.ends_with(L".tmp")) continue;
    const std::wstring middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const auto dot = middle.find(L'.');
    if (dot == std::wstring::npos || dot == 0 || middle.size() - dot - 1 != 16) continue;
    if (middle.find_first_not_of(L"0123456789abcdef", dot + 1) != std::wstring::npos) continue;
    if (middle.find_first_not_of(L"0123456789") < dot) continue;
    const std::string digits(middle.begin(), middle.begin() + static_cast<std::ptrdiff_t>(dot));
    DWORD pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid == 0 || pid == self) continue;
    if (!any_other && process_alive(pid)) continue;
    DeleteFileW((dir / name).c_str());
  }
}

Status replace_with(const fs::path& target, std::string_view text) {
  const fs::path dir = folder_of(target);
  // The temporary lies beside the file it replaces: a rename within one folder is atomic.
  fs::path temp;
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (int attempt = 0; raw == INVALID_HANDLE_VALUE; ++attempt) {
    temp = dir / temp_name(target);
    raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 8))
      return Status::fail(win::error_text(GetLastError()));
  }

  DWORD err = 0;
  {
    const Handle file(raw);
    if (!write_all(file.h, text) || !FlushFileBuffers(file.h)) err = GetLastError();
  }
  // Write-through: the call returns once the rename is on the disk, as a folder sync does elsewhere.
  for (int attempt = 0; err == 0; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
    const DWORD failed = GetLastError();
    // About a second in all, longer each time.
    if (!transient(failed) || attempt == 10) {
      err = failed;
      break;
    }
    Sleep(20 * static_cast<DWORD>(attempt + 1));
  }
  if (err != 0) {
    DeleteFileW(temp.c_str());
    return Status::fail(win::error_text(err));
  }
  return Status::ok(Unit{});
}

}  // namespace nappity::settings_file
