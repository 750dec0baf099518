/*
 * Turns the JSON of an update manifest into a checked Manifest for one platform, and fills the
 * placeholders of the endpoint address. read_manifest goes from the whole to the parts: the
 * document, the version, the optional fields, then the entry that holds url and signature. It
 * returns at the first fault with a text that names it, so a caller gets either a complete
 * Manifest or an error. The functions share no changing state and can be called in any order.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>

namespace nappity::update {

namespace {

using Json = nlohmann::json;

// Reads exactly n digits from pos and checks the length itself, so callers may pass a pos beyond
// the end. Signs and spaces are refused: "2024-05-01" with pos 5 and n 2 gives 5. After a false,
// out may hold a partial number.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// month must be 1 to 12, since it indexes the table. 2024 and 2000 are leap years, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// A string member that may be absent; present with another type is an error.
Expected<std::optional<std::string>> optional_string(const Json& object, const char* key) {
  using R = Expected<std::optional<std::string>>;
  const auto it = object.find(key);
  if (it == object.end()) return R::ok(std::nullopt);
  // A JSON null counts as present and is refused too.
  if (!it->is_string()) return R::fail(std::string("manifest field \"") + key + "\" is not a string");
  return R::ok(it->get<std::string>());
}

Expected<std::string> required_string(const Json& object, const char* key, std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return Expected<std::string>::fail(std::string(where) + " has no string \"" + key + "\"");
  return Expected<std::string>::ok(it->get<std::string>());
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes. '+' is 0x2B:
// the high half gives '2', the low half 11 gives 'B', together "%2B". c has to be unsigned, or
// bytes from 0x80 up could be negative and index before kHex.
std::string url_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Lets "%7b" match "%7B". The placeholder's name is compared the same way, so in the encoded form
// "%7B%7BTARGET%7D%7D" matches as well, while the plain form is case-sensitive.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The size check stands before the first direct index; from there on every fixed position, up to
  // 18, exists.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return false;
  // The month is checked first because days_in_month relies on it.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (s[10] != 'T' && s[10] != 't') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return false;
  // 60 is a leap second.
  if (hour > 23 || minute > 59 || second > 60) return false;
  // 19 is the length of "2024-05-01T12:30:00". An optional fraction may follow, then a zone, which
  // is required.
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int off_h = 0, off_m = 0;
  // An offset such as "+08:00" takes 6 characters, with the colon at pos + 3 and the minutes at
  // pos + 4. The text must end right after it, so "+0800" and trailing text fail.
  if (!digits(s, pos + 1, 2, off_h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, off_m))
    return false;
  return off_h <= 23 && off_m <= 59 && pos + 6 == s.size();
}

Expected<Manifest> read_manifest(std::string_view json_text, const Platform& platform) {
  using R = Expected<Manifest>;
  const Json doc = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return R::fail("the manifest is not valid JSON");
  if (!doc.is_object()) return R::fail("the manifest is not a JSON object");

  Manifest m;
  auto version = required_string(doc, "version", "the manifest");
  if (!version) return R::fail(version.error());
  auto parsed = parse_version(version.value());
  if (!parsed) return R::fail(parsed.error());
  m.version_text = version.value();
  m.version = parsed.value();

  auto notes = optional_string(doc, "notes");
  if (!notes) return R::fail(notes.error());
  m.notes = notes.value();
  auto date = optional_string(doc, "pub_date");
  if (!date) return R::fail(date.error());
  if (date.value() && !is_rfc3339_date_time(*date.value()))
    return R::fail("manifest field \"pub_date\" is not an RFC 3339 date-time: \"" + *date.value() + "\"");
  m.pub_date = date.value();

  // Points at the object that url and signature are read from, and where names it in errors. Once
  // "platforms" exists, the top level no longer serves as a fallback: a missing entry is an error.
  // The pointer leads into doc, which outlives it.
  const Json* entry = &doc;
  std::string where = "the manifest";
  if (const auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return R::fail("manifest field \"platforms\" is not an object");
    const std::string base = platform.os + "-" + platform.arch;
    const std::string with_kind = base + "-" + platform.bundle_type;
    if (auto it = platforms->find(with_kind); it != platforms->end()) {
      entry = &*it;
      where = "platform entry \"" + with_kind + "\"";
    } else if (it = platforms->find(base); it != platforms->end()) {
      entry = &*it;
      where = "platform entry \"" + base + "\"";
    } else {
      return R::fail("the manifest has no entry for platform \"" + with_kind + "\" or \"" + base + "\"");
    }
    if (!entry->is_object()) return R::fail(where + " is not an object");
  }
  auto url = required_string(*entry, "url", where);
  if (!url) return R::fail(url.error());
  auto signature = required_string(*entry, "signature", where);
  if (!signature) return R::fail(signature.error());
  m.url = url.value();
  m.signature = signature.value();
  return R::ok(std::move(m));
}

// One pass from left to right. Filled-in values go straight to out and are not scanned again, and
// whatever is no known placeholder, such as "{{unknown}}", is copied character by character.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, const Platform& platform) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> names{{
      {"current_version", current_version},
      {"target", platform.os},
      {"arch", platform.arch},
      {"bundle_type", platform.bundle_type},
  }};
  std::string out;
  std::size_t i = 0;
  while (i < endpoint.size()) {
    bool replaced = false;
    for (const auto& [name, value] : names) {
      const std::string plain = "{{" + std::string(name) + "}}";
      const std::string encoded = "%7B%7B" + std::string(name) + "%7D%7D";
      const auto rest = endpoint.substr(i);
      if (rest.starts_with(plain)) {
        out += url_encode(value);
        i += plain.size();
      } else if (rest.size() >= encoded.size() && equals_ignoring_case(rest.substr(0, encoded.size()), encoded)) {
        out += url_encode(value);
        i += encoded.size();
      } else {
        continue;
      }
      // Keeps the copy below from running after a match. It would take the first character of a
      // placeholder that follows directly, or read past the end when this one was the last.
      replaced = true;
      break;
    }
    if (!replaced) out += endpoint[i++];
  }
  return out;
}

}  // namespace nappity::update
