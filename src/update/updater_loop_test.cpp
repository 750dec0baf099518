// The release variant's own loop, with the endpoint and public key this build was configured
// with, against the local HTTPS test server on that endpoint's port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "update/https_client.hpp"
#include "update/installer.hpp"
#include "update/test_support.hpp"
#include "update/update.hpp"

namespace nappity::update {
namespace {

using testing::read_text;
using testing::run_tool;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Ends the loop once it has slept `sleeps` times; runs `between` before each later pass.
class CountingSleeper final : public Sleeper {
 public:
  CountingSleeper(std::size_t sleeps, std::function<void()> between) : left_(sleeps), between_(std::move(between)) {}
  // With four sleeps allowed, calls one to four return true and the fifth returns false, yet all
  // five durations are recorded. `between_` is skipped on the first call because no pass has run
  // yet, so it runs on calls two to four, three times in all.
  bool sleep(std::chrono::seconds d) override {
    durations.push_back(d);
    if (left_-- == 0) return false;
    if (durations.size() > 1) between_();
    return true;
  }
  std::vector<std::chrono::seconds> durations;

 private:
  std::size_t left_;
  std::function<void()> between_;
};

int endpoint_port(const std::string& endpoint) {
  const std::string host = "https://127.0.0.1:";
  if (endpoint.rfind(host, 0) != 0) return 0;
  return std::atoi(endpoint.c_str() + host.size());
}

// Returns only once the server has said it listens, or -1 with no child left behind. The caller
// owns the returned process and must end it and wait for it.
pid_t start_server(const fs::path& cert, const fs::path& key, const fs::path& www, int port) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made by `adddup2` lacks that
  // flag, so only the server's standard output stays connected to the pipe.
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string c = cert.string(), k = key.string(), w = www.string(), p = std::to_string(port);
  const char* argv[] = {UPDATE_TEST_PYTHON, UPDATE_TEST_SERVER, c.c_str(), k.c_str(), w.c_str(), p.c_str(), nullptr};
  pid_t pid = -1;
  const int err = posix_spawn(&pid, UPDATE_TEST_PYTHON, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The first line of its output says it listens.
  std::string line;
  pollfd poll_fd{out[0], POLLIN, 0};
  // Each wait lasts at most 20 seconds. The parent's own write end is closed by now, so a server
  // that dies early ends the read with 0 instead of using up the wait.
  while (err == 0 && line.find('\n') == std::string::npos && ::poll(&poll_fd, 1, 20000) > 0) {
    char buf[64];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (err != 0) return -1;
  // The first line must begin with the port itself. A timeout or an early exit leaves the line
  // empty, which reads as 0 and so lands here too, where the child is ended and reaped.
  if (std::atoi(line.c_str()) != port) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// Signed as a release is: by the release script, with this build's test key.
std::string sign_with_release_test_key(const fs::path& file, const std::string& version) {
  // The script leaves the signature beside the file it signs. An empty result means signing
  // failed, and the callers assert against it.
  if (run_tool({UPDATE_TEST_SIGN_SCRIPT, UPDATE_TEST_SECKEY, file.string(), version}) != 0) return {};
  return read_text(file.string() + ".minisig");
}

TEST(ReleaseUpdater, LoopRefusesOversizedTamperedAndOlderOffersThenReplacesTheAppImage) {
  ASSERT_TRUE(updater_enabled()) << "this test belongs to the build configured with NAPPITY_UPDATER=ON";
  const UpdaterSettings settings = program_updater_settings();
  EXPECT_EQ(settings.platform.bundle_type, "appimage");
  const int port = endpoint_port(settings.endpoint);
  // The port comes from the configured endpoint, not from a free one picked here, because the loop
  // under test contacts only what the build was given.
  ASSERT_GT(port, 0) << "configure the endpoint as https://127.0.0.1:PORT/...: " << settings.endpoint;

  TempDir dir;
  const auto cert = dir / "cert.pem", key = dir / "key.pem", www = dir / "www";
  fs::create_directories(www);
  // The subjectAltName carries the address because TLS clients match an IP against that entry. The
  // same certificate file goes to the server and, further down, to the client.
  ASSERT_EQ(run_tool({UPDATE_TEST_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1",
                      "-addext", "subjectAltName=IP:127.0.0.1"}),
            0);

  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  // An endpoint ending in /latest.json gives latest.json, and the file is written at the top of
  // the served folder.
  const std::string manifest_name = fs::path(settings.endpoint).filename().string();
  write_text(www / "Nappity.AppImage", "#!/bin/sh\necho new\n");
  const std::string signature = sign_with_release_test_key(www / "Nappity.AppImage", "99.0.0");
  ASSERT_FALSE(signature.empty()) << "cannot sign with " << UPDATE_TEST_SECKEY;
  write_text(www / "Nappity-0.1.0.AppImage", "#!/bin/sh\necho old but genuine\n");
  const std::string older_signature = sign_with_release_test_key(www / "Nappity-0.1.0.AppImage", "0.1.0");
  ASSERT_FALSE(older_signature.empty());
  const std::string platform = "linux-" + settings.platform.arch + "-appimage";
  // The version here stays 99.0.0 even when the file is the 0.1.0 image, so only the version
  // inside the signature can give the older one away.
  auto manifest = [&](const std::string& file, const std::string& sig, const std::string& notes = "") {
    return nlohmann::json{{"version", "99.0.0"},
                          {"notes", notes},
                          {"platforms", {{platform, {{"url", base + "/" + file}, {"signature", sig}}}}}}
        .dump();
  };
  // The passes meet, in turn: a manifest over the cap, a file the signature does not cover, a
  // genuine older image under a newer manifest, and at last the signed new version.
  write_text(www / "Changed.AppImage", "#!/bin/sh\necho changed on the way\n");
  // The first offer's notes alone are 100 * 1024 = 102400 bytes, beyond the 65536 cap. Its file
  // and signature are good, so the size is the one reason to refuse it.
  std::vector<std::string> offers{
      manifest("Nappity.AppImage", signature, std::string(100 * 1024, 'n')),
      manifest("Changed.AppImage", signature),
      manifest("Nappity-0.1.0.AppImage", older_signature),
      manifest("Nappity.AppImage", signature),
  };
  std::size_t next_offer = 0;
  // One call before the loop and three from the sleeper use up the four offers; `at` would throw
  // if a fifth were asked for.
  auto serve_next = [&] { write_text(www / manifest_name, offers.at(next_offer++)); };
  serve_next();

  const pid_t server = start_server(cert, key, www, port);
  ASSERT_GT(server, 0) << "the test server could not listen on port " << port;

  // This file plays the running program. The start callback only records the path, so neither
  // script is executed.
  const auto running = dir / "Nappity-0.AppImage";
  write_text(running, "#!/bin/sh\necho old\n");
  std::vector<fs::path> started;
  std::vector<int> exits;
  std::vector<std::string> reports;
  // The callbacks capture locals by reference, which holds because the loop returns before any of
  // them goes out of scope.
  UpdateParts parts{
      .http = [&] { return make_https_client("Nappity-test", cert); },
      .launcher =
          [&] {
            return make_appimage_launcher(running, [&](const fs::path& p) {
              started.push_back(p);
              return ok();
            });
          },
      .exit_process = [&](int code) { exits.push_back(code); },
      .report =
          [&](const Expected<PassResult>& r) {
            reports.push_back(r ? (r.value() == PassResult::installed ? "installed" : "no change") : r.error());
          },
  };
  CountingSleeper sleeper(offers.size(), serve_next);
  run_program_update_loop(sleeper, settings, parts);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);

  using std::chrono::seconds;
  // Four passes need five entries: the delay before the first check, three intervals between
  // passes, and the last sleep, which ends the loop.
  EXPECT_EQ(sleeper.durations,
            (std::vector<seconds>{kFirstCheckDelay, kCheckInterval, kCheckInterval, kCheckInterval, kCheckInterval}));
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_NE(reports[0].find("more than the 65536 allowed"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("does not match"), std::string::npos) << reports[1];
  EXPECT_NE(reports[2].find("the signed version 0.1.0 is not newer than the running " + settings.current_version),
            std::string::npos)
      << reports[2];
  EXPECT_EQ(reports[3], "installed");
  // The new image takes the old one's place under the same path. One start and one exit in four
  // passes show that the three refused offers caused neither.
  EXPECT_EQ(read_text(running), "#!/bin/sh\necho new\n");
  EXPECT_EQ(started, std::vector<fs::path>{running});
  EXPECT_EQ(exits, std::vector<int>{0});
  const auto log = read_text(www / "requests.log");
  // Searching backwards from position 0 matches only at the very start, so this checks that the
  // first request logged was for the manifest.
  EXPECT_EQ(log.rfind("/" + manifest_name + " application/json\n", 0), 0u) << log;
}

}  // namespace
}  // namespace nappity::update
