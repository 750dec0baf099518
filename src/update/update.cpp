#include "update/update.hpp"

namespace nappity::update {

// The update loop comes with the updater; until then nothing is started and
// nothing reaches the network.
void start_update_thread() {}

}  // namespace nappity::update
