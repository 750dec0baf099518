/*
 * Drives run_update_pass and run_update_loop with fakes for the network, the installer and time,
 * while the signatures come from real throwaway keys. The suite setup signs the same image bytes
 * in several ways. A typical test serves a manifest and an image through FakeHttp, runs a pass,
 * and then reads what the fakes recorded: requests, launched bytes and exit codes. Separate tests
 * cover url_file_name and the program's own settings.
 */
#include "update/pass.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

#include "update/minisign.hpp"
#include "update/test_support.hpp"
#include "update/update.hpp"

namespace nappity::update {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::ThrowawayKey;
using testing::write_text;

// The platform's "linux" fills "{{target}}", which gives kManifestUrl. FakeHttp matches whole
// addresses, so a wrong fill shows up as "no route to".
constexpr const char* kEndpoint = "https://updates.test/{{target}}/latest.json";
constexpr const char* kManifestUrl = "https://updates.test/linux/latest.json";
constexpr const char* kFileUrl = "https://updates.test/Nappity-1.0.0.AppImage";

class FakeHttp final : public HttpClient {
 public:
  struct Request {
    std::string url;
    std::string accept;
    DownloadLimits limits;
  };
  Expected<HttpReply> get(const std::string& url, std::string_view accept, const DownloadLimits& limits) override {
    // Recorded before the lookup, so a request without a route counts as made too.
    requests.push_back({url, std::string(accept), limits});
    const auto it = replies.find(url);
    if (it == replies.end()) return Expected<HttpReply>::fail("no route to " + url);
    return it->second;
  }
  void serve(const std::string& url, int status, const std::string& body = "") {
    // Replaces an earlier reply for the same address. Failure rows rely on this to serve a good
    // update and then spoil one reply.
    replies.insert_or_assign(url, Expected<HttpReply>::ok(HttpReply{status, {body.begin(), body.end()}}));
  }
  std::map<std::string, Expected<HttpReply>> replies;
  std::vector<Request> requests;
};

class FakeLauncher final : public InstallerLauncher {
 public:
  Step ready() override {
    ++ready_calls;
    return ready_result;
  }
  Step launch(std::span<const std::uint8_t> installer, const std::string& url) override {
    // The span points into the reply body held by the pass, so the bytes are copied. The optional
    // tells "not launched" from "launched with no bytes".
    launched.emplace(std::vector<std::uint8_t>(installer.begin(), installer.end()));
    launched_url = url;
    return launch_result;
  }
  Step ready_result = ok();
  Step launch_result = ok();
  int ready_calls = 0;
  std::optional<std::vector<std::uint8_t>> launched;
  std::string launched_url;
};

// Keys, directory and signatures are static and made once for the suite, while the fakes and exit
// codes are fresh in each test. Members are public because the arrange functions reach them
// through an UpdatePass reference, which protected access from a derived test class would not
// allow.
class UpdatePass : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new ThrowawayKey(*dir_ / "ours");
    other_ = new ThrowawayKey(*dir_ / "other");
    const auto file = *dir_ / "Nappity-1.0.0.AppImage";
    write_text(file, "new program bytes\n");
    installer_ = read_bytes(file);
    signature_ = key_->sign_release(file, "1.0.0");
    other_signature_ = other_->sign_release(file, "1.0.0");
    // Genuine signatures over the same bytes that must still not install it.
    older_signature_ = key_->sign_release(file, "0.1.0");
    // The version that settings() reports as running, for the case of equal versions.
    running_signature_ = key_->sign_release(file, "0.2.0");
    // Unlike sign_release(), sign() puts no version into the trusted comment.
    no_version_signature_ = key_->sign(file);
    const auto renamed = *dir_ / "Nappity-1.0.0-aarch64.AppImage";
    // The bytes equal the first file's, so this signature holds for the served image and only the
    // signed file name differs.
    write_text(renamed, "new program bytes\n");
    renamed_signature_ = key_->sign_release(renamed, "1.0.0");
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    delete dir_;
  }

  UpdaterSettings settings() const {
    return {kEndpoint, key_->configured(), "0.2.0", Platform{"linux", "x86_64", "appimage"}};
  }
  static std::string manifest(const std::string& version, const std::string& signature,
                              const std::string& platform = "linux-x86_64", const std::string& url = kFileUrl) {
    nlohmann::json m{{"version", version},
                     {"pub_date", "2024-05-01T12:30:00Z"},
                     {"platforms", {{platform, {{"url", url}, {"signature", signature}}}}}};
    return m.dump();
  }
  // The version goes into the manifest alone; signature_ still names 1.0.0.
  void serve_update(const std::string& version = "1.0.0") {
    http.serve(kManifestUrl, 200, manifest(version, signature_));
    http.serve(kFileUrl, 200, std::string(installer_.begin(), installer_.end()));
  }
  Expected<PassResult> pass() {
    // Records the exit code instead of ending the test process, so the pass goes on to its return.
    return run_update_pass(settings(), http, launcher, [this](int code) { exit_codes.push_back(code); });
  }
  void expect_nothing_installed() {
    EXPECT_FALSE(launcher.launched);
    EXPECT_TRUE(exit_codes.empty());
  }
  // Looks at requests, not replies, so a 404 or a missing route counts as a download too.
  bool downloaded() const {
    for (const auto& r : http.requests)
      if (r.url == kFileUrl) return true;
    return false;
  }

  FakeHttp http;
  FakeLauncher launcher;
  std::vector<int> exit_codes;
  static inline TempDir* dir_ = nullptr;
  static inline ThrowawayKey* key_ = nullptr;
  static inline ThrowawayKey* other_ = nullptr;
  static inline std::vector<std::uint8_t> installer_;
  static inline std::string signature_;
  static inline std::string other_signature_;
  static inline std::string older_signature_;
  static inline std::string running_signature_;
  static inline std::string no_version_signature_;
  static inline std::string renamed_signature_;
};

TEST_F(UpdatePass, NewerVersionIsCheckedDownloadedVerifiedStartedThenExits) {
  serve_update();
  const auto r = pass();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), PassResult::installed);
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[0].url, kManifestUrl);
  EXPECT_EQ(http.requests[0].accept, "application/json");
  EXPECT_EQ(http.requests[1].url, kFileUrl);
  EXPECT_EQ(http.requests[1].accept, "application/octet-stream");
  EXPECT_EQ(http.requests[0].limits.max_bytes, 64u * 1024);
  EXPECT_EQ(http.requests[1].limits.max_bytes, 512u * 1024 * 1024);
  EXPECT_GT(http.requests[1].limits.deadline, http.requests[0].limits.deadline);
  ASSERT_TRUE(launcher.launched);
  EXPECT_EQ(*launcher.launched, installer_);
  EXPECT_EQ(launcher.launched_url, kFileUrl);
  EXPECT_EQ(exit_codes, std::vector<int>{0});
}

TEST_F(UpdatePass, NoUpdateEndsThePassBeforeAnyDownload) {
  // signature_ is a good signature for 1.0.0, so the manifest version alone ends the 200 rows.
  // Build metadata has no rank in semantic versioning, which makes 0.2.0+9 equal to 0.2.0, while
  // 0.2.0-rc.1 ranks below it.
  const struct {
    const char* name;
    int status;
    std::string body;
    PassResult expected;
  } cases[] = {
      {"204", 204, "", PassResult::no_update},
      {"same version", 200, manifest("0.2.0", signature_), PassResult::up_to_date},
      {"same version with build metadata", 200, manifest("0.2.0+9", signature_), PassResult::up_to_date},
      {"older version", 200, manifest("0.1.9", signature_), PassResult::up_to_date},
      {"pre-release of this version", 200, manifest("0.2.0-rc.1", signature_), PassResult::up_to_date},
  };
  for (const auto& c : cases) {
    // Clears earlier requests so that the count of 1 holds for this row. The launcher is kept,
    // since ready_calls has to stay 0 over the whole table.
    http = FakeHttp{};
    http.serve(kManifestUrl, c.status, c.body);
    const auto r = pass();
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.name;
    EXPECT_EQ(http.requests.size(), 1u) << c.name;
    EXPECT_EQ(launcher.ready_calls, 0) << c.name;
    expect_nothing_installed();
  }
}

TEST_F(UpdatePass, FailuresEndThePassAndInstallNothing) {
  // arrange sets up the fault, error is a part of the expected message, and downloads tells
  // whether the image address was requested before the pass ended.
  const struct {
    const char* name;
    std::function<void(UpdatePass&)> arrange;
    const char* error;
    bool downloads;
  } cases[] = {
      {"endpoint unreachable", [](UpdatePass&) {}, "no route to", false},
      {"check answers 500", [](UpdatePass& t) { t.http.serve(kManifestUrl, 500); }, "Update check failed with status: 500",
       false},
      {"manifest not JSON", [](UpdatePass& t) { t.http.serve(kManifestUrl, 200, "<html>"); }, "not valid JSON", false},
      {"no entry for this platform",
       [](UpdatePass& t) { t.http.serve(kManifestUrl, 200, manifest("1.0.0", signature_, "windows-x86_64")); },
       "no entry for platform", false},
      {"malformed offered version", [](UpdatePass& t) { t.http.serve(kManifestUrl, 200, manifest("1.0", signature_)); },
       "invalid version", false},
      {"download over plain HTTP",
       [](UpdatePass& t) {
         // The manifest itself comes over https; the image address inside it is checked
         // separately, before the second request.
         t.http.serve(kManifestUrl, 200, manifest("1.0.0", signature_, "linux-x86_64", "http://updates.test/x"));
       },
       "not an https address", false},
      {"installer cannot be used here",
       [](UpdatePass& t) {
         t.serve_update();
         t.launcher.ready_result = Step::fail("not running from an AppImage");
       },
       "not running from an AppImage", false},
      {"download answers 404",
       [](UpdatePass& t) {
         t.serve_update();
         // Has to follow serve_update(), which would otherwise put the 200 reply back.
         t.http.serve(kFileUrl, 404, "missing");
       },
       "Download request failed with status: 404", true},
      {"download fails", [](UpdatePass& t) {
         t.serve_update();
         t.http.replies.erase(kFileUrl);
       },
       "no route to", true},
      {"signed by another key",
       [](UpdatePass& t) {
         t.serve_update();
         // Fails at the key id comparison, before the image bytes are checked.
         t.http.serve(kManifestUrl, 200, manifest("1.0.0", other_signature_));
       },
       "another key", true},
      {"tampered file",
       [](UpdatePass& t) {
         t.serve_update();
         // One "!" more than the signed bytes, under an unchanged signature.
         t.http.serve(kFileUrl, 200, "new program bytes!\n");
       },
       "does not match the file", true},
      {"older signed image under a newer manifest",
       [](UpdatePass& t) {
         t.serve_update();
         // 99.0.0 is above 0.2.0 and the signature is genuine, so the pass gets as far as
         // check_release, where the signed 0.1.0 is refused.
         t.http.serve(kManifestUrl, 200, manifest("99.0.0", older_signature_));
       },
       "the signed version 0.1.0 is not newer than the running 0.2.0", true},
      {"the running version, signed",
       [](UpdatePass& t) {
         t.serve_update();
         t.http.serve(kManifestUrl, 200, manifest("1.0.0", running_signature_));
       },
       "the signed version 0.2.0 is not newer", true},
      {"signed for another file name",
       [](UpdatePass& t) {
         t.serve_update();
         t.http.serve(kManifestUrl, 200, manifest("1.0.0", renamed_signature_));
       },
       "the signature is for \"Nappity-1.0.0-aarch64.AppImage\", not for \"Nappity-1.0.0.AppImage\"", true},
      {"trusted comment without a version",
       [](UpdatePass& t) {
         t.serve_update();
         t.http.serve(kManifestUrl, 200, manifest("1.0.0", no_version_signature_));
       },
       "names no version", true},
      {"signature not decodable",
       [](UpdatePass& t) {
         t.serve_update();
         t.http.serve(kManifestUrl, 200, manifest("1.0.0", "c2lnbmF0dXJl"));
       },
       "cannot be decoded", true},
  };
  for (const auto& c : cases) {
    http = FakeHttp{};
    // A fresh launcher undoes a ready_result set by an earlier row.
    launcher = FakeLauncher{};
    c.arrange(*this);
    const auto r = pass();
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    EXPECT_EQ(downloaded(), c.downloads) << c.name;
    expect_nothing_installed();
  }
}

TEST_F(UpdatePass, LauncherFailureIsAnErrorAndTheProgramStays) {
  serve_update();
  launcher.launch_result = Step::fail("cannot start the installer");
  const auto r = pass();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot start the installer");
  // FakeLauncher records the bytes before it answers, so launched is set although the launch
  // failed.
  EXPECT_TRUE(launcher.launched);
  // An exit after a failed launch would stop the program with nothing started to take its place.
  EXPECT_TRUE(exit_codes.empty());
}

TEST_F(UpdatePass, BadConfigurationIsAnErrorBeforeAnyRequest) {
  auto s = settings();
  s.pubkey = "not a key";
  auto r = run_update_pass(s, http, launcher, [](int) {});
  EXPECT_FALSE(r);
  // Starts again from good settings, so that the endpoint is the one fault.
  s = settings();
  s.endpoint = "http://updates.test/latest.json";
  r = run_update_pass(s, http, launcher, [](int) {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not an https address"), std::string::npos);
  EXPECT_TRUE(http.requests.empty());
}

TEST(UrlFileName, LastPathSegmentDecoded) {
  // "%20" decodes to a space and "%2B" to "+", while escapes without two hex digits are kept. In
  // the last row the slash after "?" belongs to the query, and the host is not taken for a name.
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://h.test/a/Nappity-1.0.0.AppImage", "Nappity-1.0.0.AppImage"},
      {"https://h.test/a/b.AppImage?sig=x/y.AppImage#top", "b.AppImage"},
      {"https://h.test/dl/Nappity%201.0%2B1.AppImage", "Nappity 1.0+1.AppImage"},
      {"https://h.test/dl/odd%zz%4", "odd%zz%4"},
      {"https://h.test/dir/", ""},
      {"https://h.test", ""},
      {"https://h.test?x=/a.AppImage", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_file_name(c.url), c.name) << c.url;
}

// Records the sleeps and the passes in one timeline; ends the loop after a number of sleeps.
class FakeSleeper final : public Sleeper {
 public:
  explicit FakeSleeper(std::vector<std::string>& timeline, int sleeps) : timeline_(timeline), left_(sleeps) {}
  bool sleep(std::chrono::seconds d) override {
    timeline_.push_back("sleep " + std::to_string(d.count()));
    // The count includes the sleep that ends the loop: with 4, three sleeps answer true and the
    // fourth false, which leaves room for 3 passes.
    return --left_ > 0;
  }

 private:
  // A reference, so that the test's own lambda can add its passes between the sleeps; the vector
  // must outlive the sleeper.
  std::vector<std::string>& timeline_;
  int left_;
};

TEST(UpdateLoop, FirstPassAfterAMinuteThenEverySixHoursWhateverTheOutcome) {
  std::vector<std::string> timeline;
  FakeSleeper sleeper(timeline, 4);
  FakeHttp http;
  FakeLauncher launcher;
  // No key configured: every pass fails.
  const UpdaterSettings s{"https://updates.test/latest.json", "", "0.2.0", {"linux", "x86_64", "appimage"}};
  run_update_loop(sleeper, [&] {
    const auto r = run_update_pass(s, http, launcher, [](int) {});
    timeline.push_back(r ? "pass ok" : "pass failed");
  });
  // The first delay is 60 seconds and the later ones 21600; a failed pass neither shortens the
  // wait nor ends the loop.
  EXPECT_EQ(timeline, (std::vector<std::string>{"sleep 60", "pass failed", "sleep 21600", "pass failed", "sleep 21600",
                                                "pass failed", "sleep 21600"}));
}

TEST(UpdateLoop, QuitWithinTheFirstMinuteNeverChecks) {
  std::vector<std::string> timeline;
  // The first sleep already answers false, so the loop returns before its first pass.
  FakeSleeper sleeper(timeline, 1);
  int passes = 0;
  run_update_loop(sleeper, [&] { ++passes; });
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(timeline, std::vector<std::string>{"sleep 60"});
}

}  // namespace
}  // namespace nappity::update

namespace nappity::update {
namespace {

// The program's own settings must be usable by a pass: a key that decodes, a version that parses.
TEST(ProgramUpdaterSettings, ConfiguredKeyVersionAndThisPlatform) {
  const auto s = program_updater_settings();
  EXPECT_TRUE(decode_public_key(s.pubkey));
  EXPECT_TRUE(parse_version(s.current_version));
  EXPECT_TRUE(is_https_url(s.endpoint)) << s.endpoint;
  // The system and architecture are pinned to x86_64 Linux, while bundle_type may hold any text
  // that is not empty.
  EXPECT_EQ(s.platform.os, "linux");
  EXPECT_EQ(s.platform.arch, "x86_64");
  EXPECT_FALSE(s.platform.bundle_type.empty());
}

}  // namespace
}  // namespace nappity::update
