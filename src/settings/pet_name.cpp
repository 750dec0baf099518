#include "settings/pet_name.hpp"

#include <algorithm>
#include <iterator>

#include "settings/utf8.hpp"

namespace nappity::pet_name {

namespace {

// A character's part in grapheme clusters. `extend_incb` and `linker` are extending marks that
// also take part in Indic conjuncts (a consonant, a virama, a consonant make one character).
enum class G : unsigned char {
  other, control, extend, extend_incb, linker, zwj, spacing, prepend, regional,
  l, v, t, lv, lvt, pictographic, consonant,
};

struct Range {
  char32_t first, last;
  G g;
};

constexpr Range kTable[] = {
#include "settings/grapheme_table.inc"
};

G class_of(char32_t c) {
  // Hangul syllables: one with no final consonant every 28.
  if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? G::lv : G::lvt;
  const auto* end = std::end(kTable);
  const auto* r = std::upper_bound(std::begin(kTable), end, c, [](char32_t x, const Range& e) { return x < e.first; });
  if (r == std::begin(kTable)) return G::other;
  --r;
  return c <= r->last ? r->g : G::other;
}

bool extends(G g) { return g == G::extend || g == G::extend_incb || g == G::linker || g == G::zwj; }

// What the characters so far in a cluster allow next.
struct Run {
  bool pictograph = false;      // an emoji, maybe with extending marks
  bool pictograph_zwj = false;  // ... followed by a zero-width joiner
  int conjunct = 0;             // 1: a consonant with marks, 2: and a virama among them
  std::size_t regionals = 0;    // regional indicators in a row

  void take(G g) {
    pictograph_zwj = g == G::zwj && pictograph;
    pictograph = g == G::pictographic || (pictograph && (g == G::extend || g == G::extend_incb || g == G::linker));
    if (g == G::consonant)
      conjunct = 1;
    else if (g == G::linker && conjunct > 0)
      conjunct = 2;
    else if (!(conjunct > 0 && (g == G::extend_incb || g == G::zwj)))
      conjunct = 0;
    regionals = g == G::regional ? regionals + 1 : 0;
  }
};

bool joins(G prev, G cur, const Run& run, char32_t prev_cp, char32_t cur_cp) {
  if (prev_cp == U'\r' && cur_cp == U'\n') return true;
  if (prev == G::control || cur == G::control) return false;
  if (prev == G::l && (cur == G::l || cur == G::v || cur == G::lv || cur == G::lvt)) return true;
  if ((prev == G::lv || prev == G::v) && (cur == G::v || cur == G::t)) return true;
  if ((prev == G::lvt || prev == G::t) && cur == G::t) return true;
  if (extends(cur) || cur == G::spacing || prev == G::prepend) return true;
  if (cur == G::consonant && run.conjunct == 2) return true;
  if (prev == G::zwj && cur == G::pictographic && run.pictograph_zwj) return true;
  if (prev == G::regional && cur == G::regional) return run.regionals % 2 == 1;
  return false;
}

}  // namespace

bool is_removed(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
  switch (c) {
    case 0x00AD:                  // soft hyphen
    case 0x061C:                  // Arabic letter mark
    case 0x115F: case 0x1160:     // Hangul fillers
    case 0x17B4: case 0x17B5:     // Khmer inherent vowels
    case 0x180E:                  // Mongolian vowel separator
    case 0x200B:                  // zero-width space
    case 0x200E: case 0x200F:     // left-to-right, right-to-left marks
    case 0x3164: case 0xFFA0:     // Hangul fillers
    case 0xFEFF:                  // zero-width no-break space
      return true;
    default:
      break;
  }
  return (c >= 0x2028 && c <= 0x202E)        // line, paragraph separators; bidi embeddings, overrides
         || (c >= 0x2060 && c <= 0x206F)     // word joiner, invisible operators, bidi isolates, ...
         || (c >= 0xFFF0 && c <= 0xFFFB)     // interlinear annotation
         || (c >= 0x1BCA0 && c <= 0x1BCA3)   // shorthand format controls
         || (c >= 0x1D173 && c <= 0x1D17A)   // musical format controls
         || (c >= 0xE0000 && c <= 0xE001F)   // language tag
         || (c >= 0xE0080 && c <= 0xE00FF) || (c >= 0xE01F0 && c <= 0xE0FFF);  // reserved invisibles
}

bool is_attaching(char32_t c) {
  return c == 0x034F || (c >= 0x180B && c <= 0x180D) || c == 0x180F || c == 0x200C || c == 0x200D ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

std::size_t next_grapheme(std::string_view text, std::size_t pos) {
  const utf8::Step first = utf8::next(text, pos);
  char32_t prev_cp = first.code_point;
  G prev = class_of(prev_cp);
  Run run;
  run.take(prev);
  std::size_t at = pos + first.length;
  while (at < text.size()) {
    const utf8::Step s = utf8::next(text, at);
    const G cur = class_of(s.code_point);
    if (!joins(prev, cur, run, prev_cp, s.code_point)) break;
    run.take(cur);
    prev = cur;
    prev_cp = s.code_point;
    at += s.length;
  }
  return at;
}

std::size_t grapheme_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i = next_grapheme(text, i)) ++n;
  return n;
}

std::string clean(std::string_view raw, std::size_t max_graphemes) {
  const std::string text = utf8::repaired(raw);
  std::string kept;
  kept.reserve(text.size());
  bool after_visible = false;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Step s = utf8::next(text, i);
    const std::string_view bytes = std::string_view(text).substr(i, s.length);
    i += s.length;
    if (is_removed(s.code_point)) continue;
    if (is_attaching(s.code_point)) {
      if (after_visible) kept.append(bytes);
      continue;
    }
    after_visible = !utf8::is_white_space(s.code_point);
    kept.append(bytes);
  }

  const std::string_view view = kept;
  std::size_t begin = view.size(), end = 0;
  for (std::size_t i = 0; i < view.size();) {
    const utf8::Step s = utf8::next(view, i);
    if (!utf8::is_white_space(s.code_point)) {
      if (begin == view.size()) begin = i;
      end = i + s.length;
    }
    i += s.length;
  }
  if (begin >= end) return {};
  const std::string_view trimmed = view.substr(begin, end - begin);
  std::size_t cut = 0;
  for (std::size_t n = 0; n < max_graphemes && cut < trimmed.size(); ++n) {
    const std::size_t next = next_grapheme(trimmed, cut);
    std::size_t code_points = 0;
    for (std::size_t i = cut; i < next; i += utf8::next(trimmed, i).length) ++code_points;
    if (code_points > kMaxClusterCodePoints) break;
    cut = next;
  }
  return std::string(trimmed.substr(0, cut));
}

}  // namespace nappity::pet_name
