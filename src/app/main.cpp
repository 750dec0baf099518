#include <cstdio>

#include "app/cli.hpp"
#include "app/entry.hpp"

#ifdef NAPPITY_TEST_INTERFACE
#include "shell/shell.hpp"
#endif

int main(int argc, char** argv) {
  // Before anything touches the display: these work on a console without one.
  if (auto code = nappity::app::handle_command_line(argc, argv, stdout, stderr)) return *code;
#ifdef NAPPITY_TEST_INTERFACE
  return nappity::app::run(&nappity::shell::enable_test_interface);
#else
  return nappity::app::run();
#endif
}
