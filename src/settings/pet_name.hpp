#pragma once
// What is kept of the pet's name, the one rule of the shell. The pages apply the same rule
// (web/src/settings/name.ts); name_cases.json holds the cases both test suites check.

#include <cstddef>
#include <string>
#include <string_view>

namespace nappity::pet_name {

// Removed wherever they stand: controls (C0, DEL, C1), bidi controls, line and paragraph
// separators, and the invisible format characters and fillers, which could blank or reorder the
// card.
bool is_removed(char32_t c);

// Joiners, variation selectors, the combining grapheme joiner and tag characters change the
// character before them; they are kept only right after a visible one (or after another kept one
// of them), since alone or after white space they show nothing.
bool is_attaching(char32_t c);

// Byte offset one past the grapheme cluster (a user-perceived character) that starts at `pos`:
// the extended clusters of Unicode's text segmentation, with the character classes of
// grapheme_table.inc. `text` is valid UTF-8.
std::size_t next_grapheme(std::string_view text, std::size_t pos);

std::size_t grapheme_count(std::string_view text);

// A character (cluster) longer than this, piled up with marks, ends the name before it: eight of
// them could otherwise fill the settings file and tower over the card.
inline constexpr std::size_t kMaxClusterCodePoints = 32;

// The name as kept: ill-formed UTF-8 repaired, the characters above dropped, white space trimmed
// at both ends, then cut to `max_graphemes` whole characters (or before the first longer than
// kMaxClusterCodePoints). Empty when nothing visible is left.
std::string clean(std::string_view raw, std::size_t max_graphemes);

}  // namespace nappity::pet_name
