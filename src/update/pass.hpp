#pragma once
// One update pass and the loop that repeats it, written against small interfaces so
// that the network, the installer and time can be replaced in tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.hpp"
#include "update/result.hpp"

namespace nappity::update {

// What one download may take, redirects included: the bytes of its body and the time from the
// first request to the last byte.
struct DownloadLimits {
  std::size_t max_bytes = 0;
  std::chrono::seconds deadline{0};
};
inline constexpr DownloadLimits kManifestLimits{64 * 1024, std::chrono::seconds{60}};
// Long enough for a large image over a slow line; the ceiling holds whatever the server declares.
inline constexpr DownloadLimits kImageLimits{512u * 1024 * 1024, std::chrono::seconds{1800}};

struct HttpReply {
  int status = 0;
  std::vector<std::uint8_t> body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A reply of any status, or an error when no reply came (refused address, network, TLS) or it
  // broke a limit: a body declared or running longer than max_bytes, or the deadline passed.
  virtual Expected<HttpReply> get(const std::string& url, std::string_view accept, const DownloadLimits& limits) = 0;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Whether this copy of the program can be replaced at all; asked before downloading.
  virtual Step ready() = 0;
  // Saves the verified installer and starts it. The url only tells what kind of file it is.
  virtual Step launch(std::span<const std::uint8_t> installer, const std::string& url) = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Answers false to end the loop; the program's own sleeper never does.
  virtual bool sleep(std::chrono::seconds duration) = 0;
};

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;  // Minisign public key file, base64 as a whole
  std::string current_version;
  Platform platform;
};

enum class PassResult { no_update, up_to_date, installed };

inline constexpr std::chrono::seconds kFirstCheckDelay{60};
inline constexpr std::chrono::seconds kCheckInterval{21600};

// Check, download, verify, install; on a started installer calls exit_process(0). The image is
// installed only when its signature's trusted comment names the file of the manifest's url and a
// version above the running one (see read_release_comment).
Expected<PassResult> run_update_pass(const UpdaterSettings& settings, HttpClient& http, InstallerLauncher& launcher,
                                     const std::function<void(int)>& exit_process);

// Waits a minute, then runs a pass every six hours. Outcomes are the pass's own business.
void run_update_loop(Sleeper& sleeper, const std::function<void()>& pass);

// Only https addresses are fetched: neither the endpoint nor a manifest may fall back to plain HTTP.
bool is_https_url(std::string_view url);

// The file name an address ends in: the last segment of its path, percent-decoded; empty when
// there is none.
std::string url_file_name(std::string_view url);

}  // namespace nappity::update
