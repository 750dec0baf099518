/*
 * Runs the command-line handler with temporary files in place of the standard streams and compares
 * the exit status and both outputs.
 */
#include "app/cli.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace nappity::app {
namespace {

// Rewinds first, because writing left the position at the end. `c` is an int so that EOF stays
// distinct from a byte of value 255.
std::string slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(CommandLine, OptionsPrintAndExitOthersAreRefused) {
  // With `--version x` the extra word is reported and the version is not printed.
  struct Case {
    std::vector<const char*> args;
    std::optional<int> code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"nappity"}, std::nullopt, "", ""},
      {{"nappity", "--version"}, 0, version_text(), ""},
      {{"nappity", "--help"}, 0, help_text(), ""},
      {{"nappity", "-h"}, 0, help_text(), ""},
      {{"nappity", "--verbose"}, 2, "", "nappity: unexpected argument '--verbose'\nTry 'nappity --help'.\n"},
      {{"nappity", "--version", "x"}, 2, "", "nappity: unexpected argument 'x'\nTry 'nappity --help'.\n"},
      {{"nappity", "file.txt"}, 2, "", "nappity: unexpected argument 'file.txt'\nTry 'nappity --help'.\n"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(handle_command_line(static_cast<int>(c.args.size()), c.args.data(), out, err), c.code) << c.args.back();
    EXPECT_EQ(slurp(out), c.out) << c.args.back();
    EXPECT_EQ(slurp(err), c.err) << c.args.back();
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(CommandLine, VersionNamesTheBuildAndHelpTheOptions) {
  // The version macro must be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version_text(), "Nappity " NAPPITY_TEST_VERSION "\n");
  for (const char* word : {"--help", "--version", "settings.json"})
    EXPECT_NE(help_text().find(word), std::string::npos) << word;
}

TEST(CommandLine, OutputThatCannotBeWrittenFails) {
  // On Linux this device opens normally but refuses the data as if the disk were full, so the
  // failure may not show until the handler flushes.
  std::FILE* full = std::fopen("/dev/full", "w");
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(full && err);
  const char* args[] = {"nappity", "--version"};
  EXPECT_EQ(handle_command_line(2, args, full, err), 1);
  EXPECT_EQ(slurp(err), "nappity: cannot write the output\n");
  std::fclose(full);
  std::fclose(err);
}

}  // namespace
}  // namespace nappity::app
