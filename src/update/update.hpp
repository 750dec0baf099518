#pragma once
// The silent background updater.

namespace nappity::update {

// Starts the update loop on its own thread; never waited for.
void start_update_thread();

}  // namespace nappity::update
