#pragma once
// The two command-line options: both print and exit before any display is opened.

#include <cstdio>
#include <optional>
#include <string>

namespace nappity::app {

// The text `--help` prints.
std::string help_text();
// The line `--version` prints.
std::string version_text();

// Answers the exit status when the command line is handled here (an option printed or
// refused), nothing when the program should start.
std::optional<int> handle_command_line(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace nappity::app
