/*
 * Runs one update pass, from fetching the manifest to starting a verified installer, and the loop
 * that repeats it. A pass checks its settings first, then the small manifest, then the image, and
 * a failure returns at once with an error. The manifest's version only decides whether to
 * download; after verify_signature, check_release decides again from the signed comment. The
 * installer is launched only when both have passed.
 */
#include "update/pass.hpp"

#include <cctype>

#include "update/minisign.hpp"

namespace nappity::update {

namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The signed comment, not the unsigned manifest, says what the image is: without this, an old
// genuine image offered under a newer manifest version would roll the program back.
Step check_release(std::string_view trusted_comment, const std::string& url, const Version& current,
                   std::string_view current_text) {
  const auto release = read_release_comment(trusted_comment);
  if (!release) return Step::fail(release.error());
  const std::string file = url_file_name(url);
  // The name from the address is already percent-decoded, so "%20" there matches a space in the
  // signed name.
  if (release.value().file != file)
    return Step::fail("the signature is for \"" + release.value().file + "\", not for \"" + file + "\"");
  // Equal versions are refused as well, so a signed 0.2.0 does not replace a running 0.2.0.
  if (compare_versions(release.value().version, current) <= 0)
    return Step::fail("the signed version " + release.value().version_text + " is not newer than the running " +
                      std::string(current_text));
  return ok();
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // The scheme alone has 8 characters and no host, so at least 9 are needed. The bound also keeps
  // url[i] in range below.
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

std::string url_file_name(std::string_view url) {
  // A query or fragment may contain "/", so it is cut off before the last slash is sought.
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto path = url.find('/');
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  url = url.substr(url.rfind('/') + 1);
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    // Both digits must lie inside the text: "%2B" becomes 2 * 16 + 11 = 43, a "+", while "%zz" and
    // a trailing "%4" stay as written. Decoding comes after the split, so a "%2F" ends up inside
    // the name and does not divide the path.
    if (url[i] == '%' && i + 2 < url.size() && hex_value(url[i + 1]) >= 0 && hex_value(url[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(url[i + 1]) * 16 + hex_value(url[i + 2]));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

Expected<PassResult> run_update_pass(const UpdaterSettings& settings, HttpClient& http, InstallerLauncher& launcher,
                                     const std::function<void(int)>& exit_process) {
  using R = Expected<PassResult>;

  const auto key = decode_public_key(settings.pubkey);
  if (!key) return R::fail(key.error());
  const auto current = parse_version(settings.current_version);
  if (!current) return R::fail(current.error());
  const std::string endpoint = fill_endpoint(settings.endpoint, settings.current_version, settings.platform);
  if (!is_https_url(endpoint)) return R::fail("the update endpoint is not an https address: " + endpoint);

  auto check = http.get(endpoint, "application/json", kManifestLimits);
  if (!check) return R::fail(check.error());
  // 204 lies within 200 to 299 but has no body to parse, so it must be answered first.
  if (check.value().status == 204) return R::ok(PassResult::no_update);
  if (!is_success(check.value().status))
    return R::fail("Update check failed with status: " + std::to_string(check.value().status));
  const auto& body = check.value().body;
  const auto manifest =
      read_manifest(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), settings.platform);
  if (!manifest) return R::fail(manifest.error());
  if (compare_versions(manifest.value().version, current.value()) <= 0) return R::ok(PassResult::up_to_date);

  if (auto ready = launcher.ready(); !ready) return R::fail(ready.error());
  const std::string& url = manifest.value().url;
  if (!is_https_url(url)) return R::fail("the download address is not an https address: " + url);
  auto download = http.get(url, "application/octet-stream", kImageLimits);
  if (!download) return R::fail(download.error());
  if (!is_success(download.value().status))
    return R::fail("Download request failed with status: " + std::to_string(download.value().status));

  const auto& installer = download.value().body;
  const auto verified = verify_signature(installer, manifest.value().signature, key.value());
  if (!verified) return R::fail(verified.error());
  if (auto release = check_release(verified.value(), url, current.value(), settings.current_version); !release)
    return R::fail(release.error());
  if (auto started = launcher.launch(installer, url); !started) return R::fail(started.error());
  // Reached only when the launch succeeded. If exit_process returns, as it does in the tests, the
  // pass answers installed.
  exit_process(0);
  return R::ok(PassResult::installed);
}

void run_update_loop(Sleeper& sleeper, const std::function<void()>& pass) {
  if (!sleeper.sleep(kFirstCheckDelay)) return;
  for (;;) {
    pass();
    // The interval runs from the end of one pass to the start of the next, so a long download
    // shifts the later passes.
    if (!sleeper.sleep(kCheckInterval)) return;
  }
}

}  // namespace nappity::update
