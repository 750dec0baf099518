/*
 * Decodes UTF-8 one step at a time; validation and repair both walk a text by adding each step's
 * length to their position. That length is at least 1 even for bad bytes, so both loops end. No
 * state is kept between calls.
 */
#include "settings/utf8.hpp"

namespace nappity::utf8 {

namespace {

constexpr Step kBad1{U'\uFFFD', 1, false};

bool is_continuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

}  // namespace

// Needs pos < text.size(), since the first byte is read without a check.
Step next(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  // C0 and C1 are left out: they could only encode values below 0x80, which take one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return kBad1;
  }

  for (std::size_t i = 1; i < need; ++i) {
    if (i >= left) return {U'\uFFFD', i, false};
    const unsigned char b = at(i);
    // The offending byte is not counted, so it is decoded afresh: E2 82 41 gives a bad step of
    // length 2, then 'A'.
    if (i == 1 ? !is_continuation(b, lo, hi) : !is_continuation(b)) return {U'\uFFFD', i, false};
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need, true};
}

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Step s = next(text, i);
    if (!s.valid) return false;
    i += s.length;
  }
  return true;
}

std::string repaired(std::string_view text) {
  if (is_valid(text)) return std::string(text);
  std::string out;
  // Only a guess: one bad byte can become three.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Step s = next(text, i);
    if (s.valid)
      out.append(text.substr(i, s.length));
    else
      out.append("\xEF\xBF\xBD");
    i += s.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace nappity::utf8
