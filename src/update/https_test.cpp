// The real HTTPS client against a local server on 127.0.0.1 with a throwaway certificate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <chrono>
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

// Takes the place of a platform launcher and starts nothing. An unset launched means launch was
// not called, while an empty installer would still set it, so the tests can tell the two apart.
class RecordingLauncher final : public InstallerLauncher {
 public:
  Step ready() override { return ok(); }
  Step launch(std::span<const std::uint8_t> installer, const std::string&) override {
    // The span only borrows the caller's bytes, so they are copied to be there for checks made
    // after the pass has returned.
    launched.emplace(installer.begin(), installer.end());
    return ok();
  }
  std::optional<std::vector<std::uint8_t>> launched;
};

constexpr const char* kImage = "Nappity-1.0.0-x86_64.AppImage";

// Certificate, signing key, web directory and server are static and shared by the suite, while
// launcher and exit_codes are new for each test. The served files are written once, here, and the
// tests only read them; requests.log is the one that changes between tests.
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

    // These must be set before start_server, which takes its arguments from the statics.
    cert_ = cert;
    key_ = key;
    // The server picks the port and reports it, so it has to run before the manifests are written:
    // their urls contain base_.
    std::tie(server_, port_) = start_server();
    ASSERT_GT(port_, 0) << "the test server did not start";
    base_ = "https://127.0.0.1:" + std::to_string(port_);

    const auto installer = www_ / kImage;
    write_text(installer, "#!/bin/sh\necho 1.0.0\n");
    write_text(www_ / "tampered.AppImage", "#!/bin/sh\necho 1.0.0 evil\n");
    const std::string sig = signer_->sign_release(installer, "1.0.0");
    // Makes a manifest with a single entry under "linux-x86_64-appimage", the first name
    // read_manifest tries for the platform in settings().
    auto manifest = [&](const std::string& url, const std::string& signature, const std::string& version = "1.0.0") {
      return nlohmann::json{{"version", version},
                            {"platforms", {{"linux-x86_64-appimage", {{"url", url}, {"signature", signature}}}}}}
          .dump();
    };
    write_text(www_ / "latest.json", manifest(base_ + "/" + kImage, sig));
    // The signature belongs to the good installer, so the bytes behind this url do not fit it.
    write_text(www_ / "tampered-latest.json", manifest(base_ + "/tampered.AppImage", sig));
    write_text(www_ / "missing-latest.json", manifest(base_ + "/status/404", sig));

    // Genuine signed files offered as what they are not.
    const auto old_image = www_ / "Nappity-0.1.0-x86_64.AppImage";
    write_text(old_image, "#!/bin/sh\necho 0.1.0\n");
    // The manifest claims 99.0.0, which is newer than the running 0.2.0, so only the version
    // inside the signature, 0.1.0, gives the old file away.
    write_text(www_ / "downgrade-latest.json", manifest(base_ + "/Nappity-0.1.0-x86_64.AppImage",
                                                       signer_->sign_release(old_image, "0.1.0"), "99.0.0"));
    // The bytes are the same and so still fit the signature; only the file name differs from the
    // signed one.
    std::filesystem::copy_file(installer, www_ / "Nappity-9.0.0-x86_64.AppImage");
    write_text(www_ / "renamed-latest.json", manifest(base_ + "/Nappity-9.0.0-x86_64.AppImage", sig, "9.0.0"));
    // sign instead of sign_release: the signature fits the file but carries no version.
    write_text(www_ / "no-version-latest.json", manifest(base_ + "/" + kImage, signer_->sign(installer)));
    // 600 * 1024 * 1024 is 629145600, above the 536870912 bytes (512 MiB) allowed for an
    // installer.
    write_text(www_ / "oversized-image-latest.json",
               manifest(base_ + "/flood?declare=" + std::to_string(600u * 1024 * 1024), sig));
    write_text(www_ / "endless-image-latest.json", manifest(base_ + "/flood", sig));
    // The url in the manifest is https itself, so the refusal has to come when the redirect is
    // followed.
    write_text(www_ / "http-image-latest.json",
               manifest(base_ + "/redirect?to=http://127.0.0.1:" + std::to_string(port_) + "/" + kImage, sig));
  }

  // Answers the server's process and port; port 0 when it did not start.
  static std::pair<pid_t, int> start_server() {
    int out[2];
    // With O_CLOEXEC the child keeps only the copy that adddup2 puts on its standard output. Once
    // the parent has closed out[1] too, read sees the end of the stream if the server dies; with a
    // writing end left open here it would not.
    if (::pipe2(out, O_CLOEXEC) != 0) return {-1, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string c = cert_.string(), k = key_.string(), w = www_.string();
    const char* argv[] = {UPDATE_TEST_PYTHON, UPDATE_TEST_SERVER, c.c_str(), k.c_str(), w.c_str(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number rather than setting errno, and does not search PATH, so
    // UPDATE_TEST_PYTHON must be a path.
    const int err = posix_spawn(&pid, UPDATE_TEST_PYTHON, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (err != 0) {
      ::close(out[0]);
      return {-1, 0};
    }
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The server announces its port as one line, which may arrive in pieces. The 20 s apply to
    // each wait, not to the sum; a timeout, an error or the end of the stream leaves the loop with
    // what has come so far.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[64];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // No output gives port 0, and so does text that does not begin with a number. The pid is
    // returned even then, so that the process can still be stopped.
    return {pid, line.empty() ? 0 : std::atoi(line.c_str())};
  }

  static void stop_server(pid_t pid) {
    // To kill, -1 means every process the user may signal and 0 the caller's own group, so neither
    // may get through when no server was started.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  static void TearDownTestSuite() {
    // The server goes first, as it serves from a directory under dir_, and dir_ goes last because
    // signer_ was given a path inside it.
    stop_server(server_);
    delete signer_;
    delete dir_;
  }

  // Each test then sees only its own requests. Removing a file that is not there is not an error.
  void SetUp() override { std::filesystem::remove(www_ / "requests.log"); }

  UpdaterSettings settings(const std::string& endpoint) const {
    // The running version 0.2.0 lies between the two signed ones: 1.0.0 is an update, 0.1.0 a step
    // back.
    return {endpoint, signer_->configured(), "0.2.0", Platform{"linux", "x86_64", "appimage"}};
  }
  Expected<PassResult> pass(const std::string& endpoint) {
    auto http = make_https_client("Nappity-test", ca_);
    // The exit callback records the code instead of ending the process, which here is the test
    // program.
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
  EXPECT_EQ(*launcher.launched, read_bytes(www_ / kImage));
  EXPECT_EQ(exit_codes, std::vector<int>{0});
  // The whole log is compared, so this also fixes the order, the Accept type of each request and
  // that nothing was fetched twice.
  EXPECT_EQ(requests(), "/latest.json application/json\n/" + std::string(kImage) + " application/octet-stream\n");
}

TEST_F(LocalHttps, TamperedDownloadIsNotStarted) {
  const auto r = pass(base_ + "/tampered-latest.json");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("does not match"), std::string::npos) << r.error();
  // Shows that the file was really fetched, so the refusal is about its contents and not an
  // earlier failure.
  EXPECT_NE(requests().find("/tampered.AppImage"), std::string::npos);
  EXPECT_FALSE(launcher.launched);
  EXPECT_TRUE(exit_codes.empty());
}

TEST_F(LocalHttps, StatusAnswersOfTheServer) {
  const auto none = pass(base_ + "/status/204");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none.value(), PassResult::no_update);
  // The manifest itself is served normally; the 404 is the answer to the installer's url.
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
  // No ca_ is passed, so nothing vouches for the self-signed certificate.
  auto untrusting = make_https_client("Nappity-test");
  const auto r = untrusting->get("https://127.0.0.1:" + std::to_string(port) + "/latest.json", "application/json",
                                 kManifestLimits);
  // Must come before the checks: a failing ASSERT returns at once and would leave this server
  // running.
  stop_server(pid);
  ASSERT_FALSE(r) << "status " << r.value().status;
  EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
  // Both servers are given the same www_, so this one's requests would show up in the same log.
  EXPECT_EQ(requests(), "") << "a request got through an untrusted connection";
}

TEST_F(LocalHttps, RedirectsAreFollowedOnlyOverHttps) {
  auto http = make_https_client("Nappity-test", ca_);
  const auto followed = http->get(base_ + "/redirect?to=" + base_ + "/latest.json", "application/json", kManifestLimits);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed.value().status, 200);
  EXPECT_EQ(std::string(followed.value().body.begin(), followed.value().body.end()), read_text(www_ / "latest.json"));

  // This is the TLS port, where plain http would fail anyway; the check for "not https" shows that
  // the client refused the address itself.
  const std::string plain = "http://127.0.0.1:" + std::to_string(port_) + "/latest.json";
  const auto downgraded = http->get(base_ + "/redirect?to=" + plain, "application/json", kManifestLimits);
  ASSERT_FALSE(downgraded);
  EXPECT_NE(downgraded.error().find("not https"), std::string::npos) << downgraded.error();
  const auto direct = http->get(plain, "application/json", kManifestLimits);
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.error().find("not https"), std::string::npos) << direct.error();
}

// Each of these has a server answer what a hostile or broken one would; nothing is installed and
// the pass ends in its own time, without taking in more than a cap.
TEST_F(LocalHttps, HostileAnswersInstallNothing) {
  // error is a part of the expected text. downloads tells whether the pass got as far as asking
  // for the installer: false where the manifest is already refused, true where the fault lies in
  // the installer or its signature.
  const struct {
    const char* endpoint;
    const char* error;
    bool downloads;
  } cases[] = {
      {"/flood", "is longer than 65536 bytes", false},
      {"/flood?declare=65537", "declares 65537 bytes, more than the 65536 allowed", false},
      {"/redirect?to=/flood", "is longer than 65536 bytes", false},
      {"/downgrade-latest.json", "the signed version 0.1.0 is not newer than the running 0.2.0", true},
      {"/renamed-latest.json",
       "the signature is for \"Nappity-1.0.0-x86_64.AppImage\", not for \"Nappity-9.0.0-x86_64.AppImage\"", true},
      {"/no-version-latest.json", "names no version", true},
      {"/oversized-image-latest.json", "declares 629145600 bytes, more than the 536870912 allowed", true},
      {"/http-image-latest.json", "refusing an address that is not https: http://127.0.0.1:", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(www_ / "requests.log");
    // The rows share one launcher and one log, so both are cleared. exit_codes is not, as it has
    // to stay empty throughout.
    launcher.launched.reset();
    const auto r = pass(base_ + c.endpoint);
    ASSERT_FALSE(r) << c.endpoint;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.endpoint << ": " << r.error();
    // Manifests are requested as application/json and installers as application/octet-stream, so
    // the type in the log shows which stage was reached.
    EXPECT_EQ(requests().find("application/octet-stream") != std::string::npos, c.downloads)
        << c.endpoint << ": " << requests();
    EXPECT_FALSE(launcher.launched) << c.endpoint;
    EXPECT_TRUE(exit_codes.empty()) << c.endpoint;
  }
}

TEST_F(LocalHttps, BodiesAreCutOffAtTheCap) {
  auto http = make_https_client("Nappity-test", ca_);
  const DownloadLimits limits{100000, std::chrono::seconds{60}};
  // The cap is inclusive: a body of exactly 100000 bytes is accepted.
  const auto exact = http->get(base_ + "/flood?declare=100000", "application/octet-stream", limits);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact.value().body.size(), 100000u);
  const auto endless = http->get(base_ + "/flood", "application/octet-stream", limits);
  ASSERT_FALSE(endless);
  EXPECT_NE(endless.error().find("is longer than 100000 bytes"), std::string::npos) << endless.error();
  // The endless answer's connection was dropped, not drained: the same client goes on.
  const auto after = http->get(base_ + "/latest.json", "application/json", limits);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after.value().status, 200);
}

TEST_F(LocalHttps, EachDownloadHasADeadlineHoweverTheServerKeepsItBusy) {
  auto http = make_https_client("Nappity-test", ca_);
  const DownloadLimits limits{1024 * 1024, std::chrono::seconds{2}};
  // The 2 s cover the whole download, so slow headers and a slow answer behind a redirect must run
  // into them as well as a slow body.
  for (const char* path : {"/trickle", "/trickle?headers", "/redirect?to=/trickle"}) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = http->get(base_ + path, "application/octet-stream", limits);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << path << " answered " << r.value().status;
    EXPECT_NE(r.error().find("took longer than 2 s"), std::string::npos) << path << ": " << r.error();
    // The lower bound rules out a failure for some quicker reason; the upper one is loose and only
    // shows that the call does end.
    EXPECT_GE(took, std::chrono::seconds{2}) << path;
    EXPECT_LT(took, std::chrono::seconds{20}) << path;
  }
}

}  // namespace
}  // namespace nappity::update
