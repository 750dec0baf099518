// The Windows installer launcher: a verified installer is saved in a fresh folder of our own
// and started passively through the shell, set to start the program again.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/win_text.hpp"
#include "update/installer.hpp"

namespace nappity::update {
namespace {

namespace fs = std::filesystem;

// Built from the test's own path, so the helper is found whatever the current directory is.
fs::path beside_this_test(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n)).parent_path() / name;
}

// A file that is missing or cannot be opened yet reads as an empty string, which the polling loops
// below rely on.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UpdaterWin, PassiveStartsThatBringTheProgramBack) {
  const auto exe = installer_start(InstallerKind::executable, L"C:\\T\\Nappity-setup.exe", L"C:\\windows\\system32");
  EXPECT_EQ(exe.file, L"C:\\T\\Nappity-setup.exe");
  EXPECT_EQ(exe.parameters, L"/P /UPDATE /R");
  // The folder name has a space in it to show that the path reaches msiexec in quotes.
  const auto msi = installer_start(InstallerKind::windows_installer, L"C:\\Temp dir\\Nappity-setup.msi",
                                   L"C:\\windows\\system32");
  EXPECT_EQ(msi.file, L"C:\\windows\\system32\\msiexec.exe");
  EXPECT_EQ(msi.parameters, L"/i \"C:\\Temp dir\\Nappity-setup.msi\" /passive /promptrestart AUTOLAUNCHAPP=True");
}

TEST(UpdaterWin, RefusesWhatItCannotStart) {
  auto launcher = make_installer_launcher(Platform{"windows", "x86_64", "nsis"});
  // Two bytes are enough, since both launches should fail on the installer's kind before anything
  // is saved.
  const std::vector<std::uint8_t> bytes{'M', 'Z'};
  EXPECT_FALSE(launcher->launch(bytes, "https://example.org/Nappity.zip"));
  auto unknown = make_installer_launcher(Platform{"windows", "x86_64", "appimage"});
  EXPECT_FALSE(unknown->launch(bytes, "https://example.org/latest/download"));
}

// The installer is a real executable here (record_args.exe): it is saved under our own name in
// a new folder and started with the passive arguments.
TEST(UpdaterWin, AnExecutableInstallerIsSavedAndStarted) {
  std::ifstream in(beside_this_test(L"record_args.exe"), std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing helper would read as an empty image; this stops the test here with a clear cause.
  ASSERT_GT(image.size(), 1000u);

  // The process id keeps runs at the same time apart. The variable must be set before the launch,
  // because the started program inherits this process's environment.
  const fs::path log = fs::temp_directory_path() / (L"nappity-args-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
  fs::remove(log);
  ASSERT_TRUE(SetEnvironmentVariableW(L"NAPPITY_TEST_ARGS_LOG", log.c_str()));

  auto launcher = make_installer_launcher(Platform{"windows", "x86_64", "nsis"});
  ASSERT_TRUE(launcher->ready());
  // The upper-case extension and the query string check that the kind is still recognised, and the
  // url's file name must not show up in the saved path.
  const auto started = launcher->launch(image, "https://example.org/releases/Nappity_0.3.0_x64-setup.EXE?x=1");
  ASSERT_TRUE(started) << started.error();

  std::string text;
  // The shell returns before the installer has finished, so the log is polled up to 200 times, 50
  // ms apart, about 10 seconds. A newline marks the end of the first line, which holds the path
  // the installer ran from.
  for (int i = 0; i < 200 && (text = slurp(log)).find('\n') == std::string::npos; ++i) Sleep(50);
  ASSERT_NE(text.find('\n'), std::string::npos) << "the installer did not run";
  const fs::path ran = fs::path(win::to_wide(text.substr(0, text.find('\n'))));
  EXPECT_EQ(ran.filename(), "Nappity-setup.exe");
  // Two steps up from the file, past the fresh folder, must be the temporary folder itself.
  EXPECT_EQ(ran.parent_path().parent_path(), fs::canonical(fs::temp_directory_path()));
  EXPECT_EQ(ran.parent_path().filename().string().rfind("nappity-update-", 0), 0u);
  EXPECT_TRUE(text.ends_with("/P /UPDATE /R")) << text;
  // The saved file is compared byte for byte with what was handed to the launcher.
  EXPECT_EQ(slurp(ran), std::string(image.begin(), image.end()));

  // A second launch never reuses the first one's folder.
  fs::remove(log);
  ASSERT_TRUE(launcher->launch(image, "https://example.org/Nappity-setup.exe"));
  // The old log was removed before this launch, so a line found now can only come from the second
  // run.
  for (int i = 0; i < 200 && (text = slurp(log)).find('\n') == std::string::npos; ++i) Sleep(50);
  ASSERT_NE(text.find('\n'), std::string::npos);
  EXPECT_NE(fs::path(win::to_wide(text.substr(0, text.find('\n')))).parent_path(), ran.parent_path());
  std::error_code ec;
  // The overload with an error code does not throw, so a log that is still in use cannot fail the
  // test.
  fs::remove(log, ec);
}

}  // namespace
}  // namespace nappity::update
