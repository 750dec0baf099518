#include "app/entry.hpp"

#ifdef NAPPITY_TEST_INTERFACE
#include "shell/shell.hpp"
#endif

int main() {
#ifdef NAPPITY_TEST_INTERFACE
  return nappity::app::run(&nappity::shell::enable_test_interface);
#else
  return nappity::app::run();
#endif
}
