// The real HTTPS client against a local server on 127.0.0.1 with a throwaway certificate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <tuple>

#include "update/https_client.hpp"
#include "update/test_support.hpp"

namespace nappity::update {
namespace {

using testing::read_bytes;
using testing::read_text;
using testing::run_tool;
using testing::TempDir;
using testing::ThrowawayKey;
using testing::write_text;

class RecordingLauncher final : public InstallerLauncher {
 public:
  Step ready() override { return ok(); }
  Step launch(std::span<const std::uint8_t> installer, const std::string&) override {
    launched.emplace(installer.begin(), installer.end());
    return ok();
  }
  std::optional<std::vector<std::uint8_t>> launched;
};

class LocalHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto cert = *dir_ / "cert.pem";
    const auto key = *dir_ / "key.pem";
    ASSERT_EQ(run_tool({UPDATE_TEST_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out", cert.string(),
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0)
        << "openssl could not make a certificate";
    ca_ = cert;
    www_ = *dir_ / "www";
    std::filesystem::create_directories(www_);
    signer_ = new ThrowawayKey(*dir_ / "key");

    cert_ = cert;
    key_ = key;
    std::tie(server_, port_) = start_server();
    ASSERT_GT(port_, 0) << "the test server did not start";
    base_ = "https://127.0.0.1:" + std::to_string(port_);

    const auto installer = www_ / "Nappity.AppImage";
    write_text(installer, "#!/bin/sh\necho 1.0.0\n");
    write_text(www_ / "tampered.AppImage", "#!/bin/sh\necho 1.0.0 evil\n");
    const std::string sig = signer_->sign(installer);
    auto manifest = [&](const std::string& url) {
      return nlohmann::json{{"version", "1.0.0"},
                            {"platforms", {{"linux-x86_64-appimage", {{"url", url}, {"signature", sig}}}}}}
          .dump();
    };
    write_text(www_ / "latest.json", manifest(base_ + "/Nappity.AppImage"));
    write_text(www_ / "tampered-latest.json", manifest(base_ + "/tampered.AppImage"));
    write_text(www_ / "missing-latest.json", manifest(base_ + "/status/404"));
  }

  // Answers the server's process and port; port 0 when it did not start.
  static std::pair<pid_t, int> start_server() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {-1, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string c = cert_.string(), k = key_.string(), w = www_.string();
    const char* argv[] = {UPDATE_TEST_PYTHON, UPDATE_TEST_SERVER, c.c_str(), k.c_str(), w.c_str(), nullptr};
    pid_t pid = -1;
    const int err = posix_spawn(&pid, UPDATE_TEST_PYTHON, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (err != 0) {
      ::close(out[0]);
      return {-1, 0};
    }
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[64];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    return {pid, line.empty() ? 0 : std::atoi(line.c_str())};
  }

  static void stop_server(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  static void TearDownTestSuite() {
    stop_server(server_);
    delete signer_;
    delete dir_;
  }

  void SetUp() override { std::filesystem::remove(www_ / "requests.log"); }

  UpdaterSettings settings(const std::string& endpoint) const {
    return {endpoint, signer_->configured(), "0.2.0", Platform{"linux", "x86_64", "appimage"}};
  }
  Expected<PassResult> pass(const std::string& endpoint) {
    auto http = make_https_client("Nappity-test", ca_);
    return run_update_pass(settings(endpoint), *http, launcher, [this](int code) { exit_codes.push_back(code); });
  }
  static std::string requests() { return read_text(www_ / "requests.log"); }

  RecordingLauncher launcher;
  std::vector<int> exit_codes;
  static inline TempDir* dir_ = nullptr;
  static inline ThrowawayKey* signer_ = nullptr;
  static inline std::filesystem::path ca_, www_, cert_, key_;
  static inline pid_t server_ = -1;
  static inline int port_ = 0;
  static inline std::string base_;
};

TEST_F(LocalHttps, ManifestDownloadVerifyThenTheInstallerStarts) {
  const auto r = pass(base_ + "/latest.json");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), PassResult::installed);
  ASSERT_TRUE(launcher.launched);
  EXPECT_EQ(*launcher.launched, read_bytes(www_ / "Nappity.AppImage"));
  EXPECT_EQ(exit_codes, std::vector<int>{0});
  EXPECT_EQ(requests(), "/latest.json application/json\n/Nappity.AppImage application/octet-stream\n");
}

TEST_F(LocalHttps, TamperedDownloadIsNotStarted) {
  const auto r = pass(base_ + "/tampered-latest.json");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("does not match"), std::string::npos) << r.error();
  EXPECT_NE(requests().find("/tampered.AppImage"), std::string::npos);
  EXPECT_FALSE(launcher.launched);
  EXPECT_TRUE(exit_codes.empty());
}

TEST_F(LocalHttps, StatusAnswersOfTheServer) {
  const auto none = pass(base_ + "/status/204");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none.value(), PassResult::no_update);
  const auto missing = pass(base_ + "/missing-latest.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Download request failed with status: 404");
  EXPECT_FALSE(launcher.launched);
}

TEST_F(LocalHttps, CertificateIsVerified) {
  // A server of its own: a TLS session resumed from an earlier, trusted connection would not
  // show the certificate check.
  const auto [pid, port] = start_server();
  ASSERT_GT(port, 0);
  auto untrusting = make_https_client("Nappity-test");
  const auto r = untrusting->get("https://127.0.0.1:" + std::to_string(port) + "/latest.json", "application/json");
  stop_server(pid);
  ASSERT_FALSE(r) << "status " << r.value().status;
  EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
  EXPECT_EQ(requests(), "") << "a request got through an untrusted connection";
}

TEST_F(LocalHttps, RedirectsAreFollowedOnlyOverHttps) {
  auto http = make_https_client("Nappity-test", ca_);
  const auto followed = http->get(base_ + "/redirect?to=" + base_ + "/latest.json", "application/json");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed.value().status, 200);
  EXPECT_EQ(std::string(followed.value().body.begin(), followed.value().body.end()), read_text(www_ / "latest.json"));

  const std::string plain = "http://127.0.0.1:" + std::to_string(port_) + "/latest.json";
  const auto downgraded = http->get(base_ + "/redirect?to=" + plain, "application/json");
  ASSERT_FALSE(downgraded);
  EXPECT_NE(downgraded.error().find("not https"), std::string::npos) << downgraded.error();
  const auto direct = http->get(plain, "application/json");
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.error().find("not https"), std::string::npos) << direct.error();
}

}  // namespace
}  // namespace nappity::update
