#include <dlfcn.h>
#include <gtest/gtest.h>

// Stands in for the allocator's knob: the test executable exports it, so the
// extension finds it where it would find WebKit's.
extern "C" {
__attribute__((visibility("default"))) double pas_scavenger_period_in_milliseconds = 100.0;
}

namespace {

using Init = void (*)(void*);

TEST(WebExtension, SlowsOnlyTheScavengerPeriodItWasMeasuredWith) {
  void* lib = dlopen(NAPPITY_WEBEXT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<Init>(dlsym(lib, "webkit_web_extension_initialize"));
  ASSERT_NE(init, nullptr) << "WebKit calls this entry point";
  struct Case {
    double before, after;
  };
  for (const Case c : {Case{100.0, 1000.0}, Case{1000.0, 1000.0}, Case{50.0, 50.0}, Case{250.0, 250.0}}) {
    pas_scavenger_period_in_milliseconds = c.before;
    init(nullptr);
    EXPECT_EQ(pas_scavenger_period_in_milliseconds, c.after) << "from " << c.before;
  }
  dlclose(lib);
}

}  // namespace
