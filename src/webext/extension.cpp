// Loaded by WebKit into each web process the program starts: it slows that
// process's allocator scavenger as the program does its own.

#include "webext/scavenger.hpp"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void* /*extension*/) {
  nappity::webext::slow_allocator_scavenger();
}
