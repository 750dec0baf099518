#pragma once
// The silent background updater.

#include <functional>
#include <memory>

#include "update/pass.hpp"

namespace nappity::update {

// This program's updater settings: the configured endpoint and key, its version and platform.
UpdaterSettings program_updater_settings();

// Whether this build runs the update loop at all (configured with NAPPITY_UPDATER=ON).
bool updater_enabled();

// What one pass of the program's loop is made of; the program's own parts reach the network,
// replace the running file and end the process.
struct UpdateParts {
  std::function<std::unique_ptr<HttpClient>()> http;
  std::function<std::unique_ptr<InstallerLauncher>()> launcher;
  std::function<void(int)> exit_process;
  // Told each pass's outcome; an error never ends the loop.
  std::function<void(const Expected<PassResult>&)> report;
};
UpdateParts program_update_parts(const UpdaterSettings& settings);

// The program's loop: waits, then a pass of these parts every interval, until sleeper says stop.
void run_program_update_loop(Sleeper& sleeper, const UpdaterSettings& settings, const UpdateParts& parts);

// Starts the update loop on its own thread; never waited for. It holds nothing of the
// windows: an installed update ends the process from that thread.
void start_update_thread();

}  // namespace nappity::update
