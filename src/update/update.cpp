/*
 * Ties the updater to this program: it gathers the configured settings, supplies the real network
 * client, launcher and process exit, and runs the passes on a detached thread. The loop takes its
 * sleeper and parts from the caller, so it can also run with substitutes that neither wait nor end
 * the process.
 */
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
  // True lets the loop go on; this sleeper never asks it to stop.
  bool sleep(std::chrono::seconds duration) override {
    std::this_thread::sleep_for(duration);
    return true;
  }
};

// The installer has started: leave at once, without closing windows or running the
// destructors that the main thread may still be using.
[[noreturn]] void exit_now(int code) {
  // _Exit does not promise to flush stdio buffers, so they are written out first.
  std::fflush(nullptr);
  std::_Exit(code);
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

bool updater_enabled() { return NAPPITY_UPDATER_ON; }

UpdateParts program_update_parts(const UpdaterSettings& settings) {
  // The factories capture copies, not the settings reference, so the parts may outlive the
  // settings they were made from.
  return UpdateParts{
      .http = [agent = "Nappity/" + settings.current_version] { return make_https_client(agent); },
      .launcher = [platform = settings.platform] { return make_installer_launcher(platform); },
      .exit_process = exit_now,
      .report = [](const Expected<PassResult>&) {},
  };
}

void run_program_update_loop(Sleeper& sleeper, const UpdaterSettings& settings, const UpdateParts& parts) {
  run_update_loop(sleeper, [&] {
    // Whatever a pass meets, it must not end the thread.
    try {
      // Client and launcher are made anew for each pass and inside the try, so a factory that
      // throws costs one pass and is reported like any other failure.
      auto http = parts.http();
      auto launcher = parts.launcher();
      parts.report(run_update_pass(settings, *http, *launcher, parts.exit_process));
    } catch (const std::exception& e) {
      parts.report(Expected<PassResult>::fail(e.what()));
    } catch (...) {
      parts.report(Expected<PassResult>::fail("the update pass failed"));
    }
  });
}

void start_update_thread() {
  if (!updater_enabled()) return;
  try {
    // The settings are built on the calling thread and then owned by the new one. The sleeper
    // lives on that thread's own stack, so the detached loop refers to nothing local to this
    // function.
    std::thread([settings = program_updater_settings()] {
      ThreadSleeper sleeper;
      run_program_update_loop(sleeper, settings, program_update_parts(settings));
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no updates: the program itself runs on.
  }
}

}  // namespace nappity::update
