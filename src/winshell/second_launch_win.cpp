// Test helper: a later launch as the program makes it. Claims the instance named by its
// argument and, finding it taken, tells the running one. Exit status: 0 told, 2 it was the
// first itself, 1 an error.
#include <cstdio>

#include "common/win_text.hpp"
#include "winshell/single_instance.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  auto instance = nappity::winshell::SingleInstance::claim(argv[1]);
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return 1;
  }
  if (instance.value()->first()) return 2;
  if (auto told = instance.value()->notify_first(); !told) {
    std::fprintf(stderr, "%s\n", told.error().c_str());
    return 1;
  }
  return 0;
}
