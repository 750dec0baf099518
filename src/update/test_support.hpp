#pragma once
// Helpers of the updater tests: temporary folders, running the test tools, throwaway
// Minisign keys.

#include <fcntl.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace nappity::update::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "nappity-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs a tool to its end with its output thrown away; answers its exit status.
inline int run_tool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string base64(const std::string& raw) {
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A key pair made by the minisign tool in its own folder, without a password.
class ThrowawayKey {
 public:
  explicit ThrowawayKey(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    if (run_tool({UPDATE_TEST_MINISIGN, "-G", "-W", "-f", "-p", pub().string(), "-s", sec().string()}) != 0)
      throw std::runtime_error("minisign -G failed (is minisign installed?)");
  }
  fs::path pub() const { return folder_ / "key.pub"; }
  fs::path sec() const { return folder_ / "key.sec"; }
  std::string public_key_file() const { return read_text(pub()); }
  // The configured form: the key file, base64 as a whole.
  std::string configured() const { return base64(public_key_file()); }

  // The signature file's text for file; prehashed ("ED") unless legacy ("Ed").
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:nappity") const {
    const fs::path sig = file.string() + ".minisig";
    std::vector<std::string> args{UPDATE_TEST_MINISIGN, "-S", "-s", sec().string(), "-m", file.string(),
                                  "-x", sig.string(), "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    if (run_tool(args) != 0) throw std::runtime_error("minisign -S failed");
    return read_text(sig);
  }

  // The signature file's text as the release script makes it for file at version.
  std::string sign_release(const fs::path& file, const std::string& version) const {
    if (run_tool({UPDATE_TEST_SIGN_SCRIPT, sec().string(), file.string(), version}) != 0)
      throw std::runtime_error("scripts/sign-release.sh failed");
    return read_text(file.string() + ".minisig");
  }

 private:
  fs::path folder_;
};

}  // namespace nappity::update::testing
