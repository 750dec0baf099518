// Test helper standing in for a downloaded installer: writes its own command line, as UTF-8, to
// the file NAPPITY_TEST_ARGS_LOG names, and ends.
#include <windows.h>

#include "common/win_text.hpp"

int wmain() {
  wchar_t log[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"NAPPITY_TEST_ARGS_LOG", log, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  wchar_t self[MAX_PATH];
  const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string text = nappity::win::to_utf8(std::wstring(self, len)) + "\n" + nappity::win::to_utf8(GetCommandLineW());
  HANDLE out = CreateFileW(log, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  return ok ? 0 : 1;
}
