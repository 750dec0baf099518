// Builds without the signature check carry no updater: the Windows cross build, for which Debian
// has no libsodium. As in a build configured with NAPPITY_UPDATER=OFF, the loop never starts;
// CMake refuses NAPPITY_UPDATER=ON for such a build.
#include "update/update.hpp"

namespace nappity::update {

bool updater_enabled() { return false; }

void start_update_thread() {}

}  // namespace nappity::update
