/*
 * Turns version text into a Version and ranks two of them. Parsing peels the text from the right:
 * build metadata is cut off, checked and dropped, then the pre-release is cut off, and what
 * remains must be three numbers. Comparison reads only the parsed fields and trusts the parser to
 * have refused empty identifiers and leading zeros, so a Version filled in by hand must keep those
 * rules too.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace nappity::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Also true for empty text, so a caller has to rule that out itself.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Keeps empty parts: "a..b" gives "a", "" and "b", and empty text gives one empty part, which is
// how "1.2.3-" comes to be refused. The parts are views into the text behind s and must not
// outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool parse_core_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // Only digits get this far, so what can still fail is the range: 18446744073709551616 is one too
  // many for 64 bits.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Numeric identifiers compare as numbers of any length: no leading zeros, so longer is larger.
int compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Expected<Version> parse_version(std::string_view text) {
  auto bad = [&](std::string_view why) {
    return Expected<Version>::fail("invalid version \"" + std::string(text) + "\": " + std::string(why));
  };
  std::string_view rest = text;
  // The '+' is looked for before the '-' because build metadata may itself hold dashes:
  // "1.0.0+a-b" has no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    for (auto id : split_dots(build)) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return bad("malformed build metadata");
    }
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  // Only the first dash separates: "1.2.3-alpha-1" has the single identifier "alpha-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    has_pre = true;
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) return bad("expected MAJOR.MINOR.PATCH");
  Version v;
  if (!parse_core_number(core[0], v.major) || !parse_core_number(core[1], v.minor) ||
      !parse_core_number(core[2], v.patch))
    return bad("malformed number");
  if (has_pre) {
    for (auto id : split_dots(pre)) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return bad("malformed pre-release");
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return bad("leading zero in pre-release");
      v.pre_release.emplace_back(id);
    }
  }
  return Expected<Version>::ok(std::move(v));
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release outranks any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool xn = all_digits(x);
    const bool yn = all_digits(y);
    int c = 0;
    if (xn && yn) {
      c = compare_numeric(x, y);
    } else if (xn != yn) {
      c = xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      const int raw = x.compare(y);
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list ranks higher: alpha is below
  // alpha.1.
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace nappity::update
