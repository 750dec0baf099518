#pragma once
// Small UTF-8 helpers for the settings file: strict validation and code point walking.

#include <cstddef>
#include <string>
#include <string_view>

namespace nappity::utf8 {

struct Step {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes consumed, at least 1
  bool valid;
};

// Decodes the sequence at `pos` (pos < text.size()). An ill-formed sequence consumes its
// longest well-formed prefix, or one byte, so each fault becomes one replacement character.
Step next(std::string_view text, std::size_t pos);

// Well-formed UTF-8: no overlongs, no surrogates, nothing above U+10FFFF, no cut sequences.
bool is_valid(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string repaired(std::string_view text);

bool is_white_space(char32_t c);

}  // namespace nappity::utf8
