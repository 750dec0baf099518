// The settings file through the Win32 calls: hostile files, kept copies, temporaries of dead
// writers, atomic replace, a failed save. Paths hold characters outside any ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.hpp"

namespace fs = std::filesystem;
using namespace nappity;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::wstring> names_in(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().wstring());
  return names;
}

std::size_t count_ending(const fs::path& dir, std::wstring_view end) {
  std::size_t n = 0;
  for (const auto& name : names_in(dir)) n += name.ends_with(end);
  return n;
}

Settings record_a() {
  Settings s;
  s.species = "dog";
  s.name = "小黑";
  s.intervalMin = 45;
  s.sound = "on";
  s.strict = true;
  return s;
}

class WinSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // A folder name no ANSI code page holds: every call on the way must be a wide one.
    dir_ = fs::temp_directory_path() /
           (L"nappity 設定 ü " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial));
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directories(dir_));
    path_ = dir_ / L"settings.json";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  fs::path path_;
};

TEST_F(WinSettingsFile, MissingFileIsFirstRunAndWritesDefaultsIntoNewFolders) {
  const fs::path p = dir_ / L"漢字" / L"b" / L"settings.json";
  const auto r = read_settings_file(p);
  EXPECT_TRUE(r.first_run);
  EXPECT_TRUE(r.problem.empty());
  EXPECT_TRUE(r.write_error.empty()) << r.write_error;
  EXPECT_EQ(r.settings, Settings{});
  EXPECT_EQ(slurp(p), encode_settings_json(Settings{}));
  EXPECT_EQ(count_ending(p.parent_path(), L".tmp"), 0u);
}

// Whatever lies at the name, the user's bytes (or folder) are kept under a new name and the
// defaults take the file's place.
TEST_F(WinSettingsFile, HostileFilesAreKeptAsideAndTheDefaultsWritten) {
  const std::string record = encode_settings_json(record_a());
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::string problem;  // the start of outcome.problem
    bool folder = false;
  };
  const std::vector<Case> cases = {
      {"a stray byte in a string", [&](const fs::path& p) { spit(p, "{\"name\": \"a\xFF\"}"); }, "is not valid UTF-8"},
      {"a stray byte after the record", [&](const fs::path& p) { spit(p, record + "\x01"); },
       "is not a settings record: text after the end of the value"},
      {"a NUL byte", [&](const fs::path& p) { spit(p, std::string("{\"name\":\0}", 11)); },
       "is not a settings record: NUL byte"},
      {"an empty file", [&](const fs::path& p) { spit(p, ""); }, "is not a settings record: empty text"},
      {"a file over 64 KiB", [&](const fs::path& p) { spit(p, record + std::string(64 * 1024, ' ')); },
       "is larger than 64 KiB"},
      {"a folder named settings.json",
       [&](const fs::path& p) {
         fs::create_directory(p);
         spit(p / L"mine.txt", "x");
       },
       "is a folder", true},
  };
  const std::regex kept_name(R"(settings\.json\.broken-\d{8}T\d{6}\.\d{6}Z(-\d+)?)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.plant(path_);
    const std::string before = c.folder ? std::string() : slurp(path_);

    const auto r = read_settings_file(path_);
    EXPECT_FALSE(r.first_run);
    EXPECT_EQ(r.problem.rfind(c.problem, 0), 0u) << r.problem;
    EXPECT_EQ(r.settings, Settings{});
    ASSERT_TRUE(r.keep_error.empty()) << r.keep_error;
    EXPECT_TRUE(r.write_error.empty()) << r.write_error;
    EXPECT_EQ(r.kept_as.parent_path(), dir_);
    EXPECT_TRUE(std::regex_match(r.kept_as.filename().string(), kept_name)) << r.kept_as.filename().string();
    if (c.folder)
      EXPECT_EQ(slurp(r.kept_as / L"mine.txt"), "x");
    else
      EXPECT_EQ(slurp(r.kept_as), before);
    EXPECT_TRUE(fs::is_regular_file(path_));
    EXPECT_EQ(slurp(path_), encode_settings_json(Settings{}));
  }
}

TEST_F(WinSettingsFile, AValidFileIsReadAndNeverRewritten) {
  spit(path_, "{\"name\": \"  Momo  \", \"intervalMin\": 1000, \"unknown\": [1, {\"x\": null}]}");
  const auto r = read_settings_file(path_);
  EXPECT_FALSE(r.first_run);
  EXPECT_TRUE(r.problem.empty()) << r.problem;
  EXPECT_EQ(r.settings.name, "Momo");
  EXPECT_EQ(r.settings.intervalMin, 240u);
  EXPECT_EQ(slurp(path_), "{\"name\": \"  Momo  \", \"intervalMin\": 1000, \"unknown\": [1, {\"x\": null}]}");
  EXPECT_EQ(names_in(dir_).size(), 1u);
}

// A file another program holds without sharing cannot be read or moved: the defaults are in force
// in memory and the file is left exactly as it is.
TEST_F(WinSettingsFile, AFileHeldByAnotherProgramIsLeftAlone) {
  spit(path_, "{\"species\": \"dog\"}");
  HANDLE held = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto r = read_settings_file(path_);
  CloseHandle(held);
  EXPECT_FALSE(r.first_run);
  EXPECT_EQ(r.problem.rfind("cannot be opened: ", 0), 0u) << r.problem;
  EXPECT_TRUE(r.kept_as.empty());
  EXPECT_FALSE(r.keep_error.empty());
  EXPECT_EQ(r.settings, Settings{});
  EXPECT_EQ(slurp(path_), "{\"species\": \"dog\"}");
  EXPECT_EQ(names_in(dir_).size(), 1u);
}

TEST_F(WinSettingsFile, OnlyTheNewestBrokenCopiesAreKeptAndAFolderNever) {
  fs::create_directory(dir_ / L"settings.json.broken-00000000T000000.000000Z");
  for (int i = 0; i < 7; ++i) {
    spit(path_, "broken " + std::to_string(i));
    const auto r = read_settings_file(path_);
    ASSERT_FALSE(r.kept_as.empty()) << r.keep_error;
  }
  std::vector<std::string> kept;
  for (const auto& name : names_in(dir_))
    if (name.starts_with(L"settings.json.broken-") && fs::is_regular_file(dir_ / name)) kept.push_back(slurp(dir_ / name));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"broken 2", "broken 3", "broken 4", "broken 5", "broken 6"}));
  EXPECT_TRUE(fs::is_directory(dir_ / L"settings.json.broken-00000000T000000.000000Z"));
}

// A process started suspended is alive; one terminated is gone, even while we hold its handle.
struct Child {
  PROCESS_INFORMATION info{};
  explicit Child(bool end) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_list_tests";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &info))
      return;
    if (end) {
      TerminateProcess(info.hProcess, 3);
      WaitForSingleObject(info.hProcess, INFINITE);
    }
  }
  ~Child() {
    if (!info.hProcess) return;
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
};

TEST_F(WinSettingsFile, LeftoverTemporariesOfDeadWritersAreRemoved) {
  const Child dead(true), alive(false);
  ASSERT_NE(dead.info.dwProcessId, 0u);
  ASSERT_NE(alive.info.dwProcessId, 0u);
  auto temp_of = [&](DWORD pid) {
    return dir_ / (L".settings.json." + std::to_wstring(pid) + L".0123456789abcdef.tmp");
  };
  const fs::path of_dead = temp_of(dead.info.dwProcessId), of_alive = temp_of(alive.info.dwProcessId),
                 of_self = temp_of(GetCurrentProcessId()), other = dir_ / L".settings.json.12.xyz.tmp";
  for (const auto& p : {of_dead, of_alive, of_self, other}) spit(p, "partial");

  ASSERT_TRUE(write_settings_file(path_, record_a()));
  EXPECT_FALSE(fs::exists(of_dead));
  EXPECT_TRUE(fs::exists(of_alive));
  EXPECT_TRUE(fs::exists(of_self));
  EXPECT_TRUE(fs::exists(other));

  // At start-up no other instance writes: a live id there is a later process reusing it.
  (void)read_settings_file(path_);
  EXPECT_FALSE(fs::exists(of_alive));
  EXPECT_TRUE(fs::exists(of_self));
  EXPECT_TRUE(fs::exists(other));
}

// Readers that share the file as the program's own reader does see the old or the new record,
// never a part or nothing, and a reader holding the file for a moment does not fail the save.
TEST_F(WinSettingsFile, ReplaceIsAtomicForReaders) {
  const Settings a = record_a(), b{};
  ASSERT_TRUE(write_settings_file(path_, a));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    for (int i = 0; i < 150; ++i)
      if (!write_settings_file(path_, i % 2 ? a : b)) ++failures;
    done = true;
  });
  int reads = 0, bad = 0;
  while (!done) {
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      ++bad;
      continue;
    }
    char buf[4096];
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    auto decoded = decode_settings_json(std::string_view(buf, n));
    if (!decoded || (decoded.value() != a && decoded.value() != b)) ++bad;
    ++reads;
    // A reader that never lets go would keep every rename out; the program reads once at start.
    Sleep(10);
  }
  writer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);
  EXPECT_EQ(count_ending(dir_, L".tmp"), 0u);
}

TEST_F(WinSettingsFile, AFailedSaveAnswersTheSystemMessageAndKeepsTheRecordInForce) {
  fs::create_directory(path_);  // nothing can be renamed over a folder
  SettingsStore store(path_, Settings{});
  bool announced = false;
  const auto saved = store.save(record_a(), [&](const Settings&) {
    announced = true;
    return Status::ok({});
  });
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("error 5"), std::string::npos) << saved.error();  // access denied
  EXPECT_FALSE(announced);
  EXPECT_EQ(store.get(), Settings{});
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ(count_ending(dir_, L".tmp"), 0u);

  fs::remove(path_);
  ASSERT_TRUE(store.save(record_a(), {}));
  EXPECT_EQ(store.get(), sanitize_settings(record_a()));
  EXPECT_EQ(slurp(path_), encode_settings_json(sanitize_settings(record_a())));
}

}  // namespace
