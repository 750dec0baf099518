#include "update/update.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "config/config.hpp"
#include "update/https_client.hpp"
#include "update/installer.hpp"

namespace nappity::update {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kArch = "i686";
#else
constexpr const char* kArch = "unknown";
#endif

#ifdef _WIN32
constexpr const char* kOs = "windows";
#else
constexpr const char* kOs = "linux";
#endif

class ThreadSleeper final : public Sleeper {
 public:
  bool sleep(std::chrono::seconds duration) override {
    std::this_thread::sleep_for(duration);
    return true;
  }
};

// The installer has started: leave at once, without closing windows or running the
// destructors that the main thread may still be using.
[[noreturn]] void exit_now(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

void one_pass(const UpdaterSettings& settings) {
  // Whatever a pass meets, it must not end the thread.
  try {
    auto http = make_https_client("Nappity/" + settings.current_version);
    auto launcher = make_installer_launcher(settings.platform);
    (void)run_update_pass(settings, *http, *launcher, exit_now);
  } catch (...) {
  }
}

}  // namespace

UpdaterSettings program_updater_settings() {
  const auto& config = config::app_config();
  return UpdaterSettings{
      .endpoint = std::string(config.updater.endpoints[0]),
      .pubkey = std::string(config.updater.pubkey),
      .current_version = std::string(config.identity.version),
      .platform = Platform{kOs, kArch, NAPPITY_BUNDLE_TYPE},
  };
}

void start_update_thread() {
  if (!NAPPITY_UPDATER_ON) return;
  try {
    std::thread([settings = program_updater_settings()] {
      ThreadSleeper sleeper;
      run_update_loop(sleeper, [&settings] { one_pass(settings); });
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no updates: the program itself runs on.
  }
}

}  // namespace nappity::update
