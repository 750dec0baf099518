#pragma once
// The silent background updater.

#include "update/pass.hpp"

namespace nappity::update {

// This program's updater settings: the configured endpoint and key, its version and platform.
UpdaterSettings program_updater_settings();

// Starts the update loop on its own thread; never waited for. It holds nothing of the
// windows: an installed update ends the process from that thread.
void start_update_thread();

}  // namespace nappity::update
