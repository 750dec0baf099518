/*
 * Answers the command line before the program proper starts: a lone known option prints its text,
 * no argument lets start-up go on, and anything else is refused with status 2.
 */
#include "app/cli.hpp"

#include <string_view>

#include "config/config.hpp"
#include "i18n/i18n.hpp"

namespace nappity::app {

std::string help_text() { return std::string(i18n::text(i18n::Text::cli_help)); }

std::string version_text() {
  const auto& id = config::app_config().identity;
  return std::string(id.product_name) + " " + std::string(id.version) + "\n";
}

namespace {

// The flush matters because a full disk may show only once the buffered text is written.
int print(std::FILE* out, std::FILE* err, const std::string& text) {
  // Output that cannot be written is a failure, not a silent success.
  if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0 || std::ferror(out)) {
    std::fputs("nappity: cannot write the output\n", err);
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<int> handle_command_line(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  if (argc <= 1) return std::nullopt;
  const std::string_view arg = argv[1] ? argv[1] : "";
  if (argc == 2 && (arg == "--help" || arg == "-h")) return print(out, err, help_text());
  if (argc == 2 && arg == "--version") return print(out, err, version_text());
  // For `--version x` the option is fine, so the extra argument is named; argc exceeds 2 then,
  // which makes argv[2] valid.
  const std::string_view bad = (arg == "--help" || arg == "-h" || arg == "--version") ? argv[2] : arg;
  std::fprintf(err, "nappity: unexpected argument '%.*s'\nTry 'nappity --help'.\n", static_cast<int>(bad.size()),
               bad.data());
  return 2;
}

}  // namespace nappity::app
