#pragma once
// WebKit's allocator (libpas) hands freed memory back to the system on a
// thread that wakes every 100 ms for as long as any is free, and a pet's few
// bridge messages a second keep some free: 10 wakeups a second in each of the
// program's processes while the pet sleeps. Once a second returns the same
// memory a little later. The knob is looked up and changed only where it
// holds the value this was measured with, so another WebKit keeps its own.

#include <dlfcn.h>

namespace nappity::webext {

inline constexpr double kScavengerPeriodMs = 1000.0;

inline void slow_allocator_scavenger() {
  auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  if (period && *period == 100.0) *period = kScavengerPeriodMs;
}

}  // namespace nappity::webext
