#include "settings/settings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "settings/fields.hpp"
#include "settings/pet_name.hpp"
#include "settings/settings_file.hpp"
#include "settings/utf8.hpp"

namespace nappity {

namespace {

using settings_fields::Kind;
using settings_fields::kFields;
using settings_fields::kind_of;

// The array form lists the values in table order; its refusal names the count.
constexpr std::string_view kFieldCount = "eleven";
static_assert(kFields.size() == 11, "kFieldCount names the number of fields");

// Builds one record from the parser's events; returning false stops the parser and
// `error` says why.
class RecordReader {
 public:
  using json = nlohmann::json;

  Settings settings;
  std::string error;
  bool value_done = false;  // the top-level object or array has closed
  bool skipped_overflow = false;  // stopped at a number beyond the double range in a skipped value

  bool null() {
    return value("null", [&](std::size_t f) { return fail(label(f) + " is null"); });
  }
  bool boolean(bool v) {
    return value("a boolean", [&](std::size_t f) {
      const auto member = settings_fields::flag_member(kFields[f]);
      if (!member) return wrong_type(f);
      settings.*member = v;
      return true;
    });
  }
  // The parser reports every number written with a minus sign here, -0 included.
  bool number_integer(json::number_integer_t) {
    return value("a number", [&](std::size_t f) {
      if (kind_of(kFields[f]) != Kind::integer) return wrong_type(f);
      return fail(label(f) + " is negative");
    });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return value("a number", [&](std::size_t f) {
      const auto member = settings_fields::number_member(kFields[f]);
      if (!member) return wrong_type(f);
      if (v > UINT32_MAX) return fail(label(f) + " does not fit in 32 bits");
      settings.*member = static_cast<std::uint32_t>(v);
      return true;
    });
  }
  // Fractions, exponents and integers too large for 64 bits all arrive here.
  bool number_float(json::number_float_t, const std::string&) {
    return value("a number", [&](std::size_t f) {
      if (kind_of(kFields[f]) != Kind::integer) return wrong_type(f);
      return fail(label(f) + " is not a plain integer");
    });
  }
  bool string(std::string& v) {
    return value("a string", [&](std::size_t f) {
      const auto member = settings_fields::text_member(kFields[f]);
      if (!member) return wrong_type(f);
      settings.*member = std::move(v);
      return true;
    });
  }
  bool binary(json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) { return open(Form::object); }
  bool start_array(std::size_t) { return open(Form::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (skip_level_ > 0) return true;
    if (!seen_keys_.insert(k).second) return fail("duplicate key \"" + k + "\"");
    pending_ = kUnknown;
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (k == kFields[i].key) pending_ = i;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (e.id == 406) {  // a number beyond the double range; the parser cannot go on past it
      error = "number out of range at byte " + std::to_string(position);
      skipped_overflow = skip_level_ > 0 || (depth_ == 1 && form_ == Form::object && pending_ == kUnknown);
    }
    else if (value_done)
      error = "text after the end of the value at byte " + std::to_string(position);
    else
      error = "not valid JSON at byte " + std::to_string(position);
    return false;
  }

 private:
  enum class Form { object, array };
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  static std::string label(std::size_t f) { return "\"" + std::string(kFields[f].key) + "\""; }
  bool wrong_type(std::size_t f) {
    switch (kind_of(kFields[f])) {
      case Kind::text: return fail(label(f) + " must be a string");
      case Kind::integer: return fail(label(f) + " must be a non-negative integer");
      case Kind::boolean: return fail(label(f) + " must be true or false");
    }
    return false;
  }

  // Where the value that starts now belongs: a field, kUnknown (skipped), or nowhere (error).
  bool slot(std::size_t& field) {
    if (form_ == Form::object) {
      field = pending_;
      return true;
    }
    if (array_index_ >= kFields.size()) return fail("more than " + std::string(kFieldCount) + " values in the array");
    field = array_index_++;
    return true;
  }

  template <typename Assign>
  bool value(const char* what, Assign assign) {
    if (skip_level_ > 0) return true;
    if (depth_ == 0) return fail(std::string("the record must be an object or an array, not ") + what);
    std::size_t field = kUnknown;
    if (!slot(field)) return false;
    if (field == kUnknown) return true;
    return assign(field);
  }

  bool open(Form form) {
    if (skip_level_ > 0) {
      ++skip_level_;
      return true;
    }
    if (depth_ == 0) {
      form_ = form;
      depth_ = 1;
      return true;
    }
    std::size_t field = kUnknown;
    if (!slot(field)) return false;
    if (field == kUnknown) {
      skip_level_ = 1;
      return true;
    }
    return wrong_type(field);
  }

  bool close() {
    if (skip_level_ > 0) {
      --skip_level_;
      return true;
    }
    depth_ = 0;
    value_done = true;
    return true;
  }

  Form form_ = Form::object;
  std::size_t depth_ = 0;       // 1 inside the record
  std::size_t skip_level_ = 0;  // nesting inside a skipped value
  std::size_t pending_ = kUnknown;
  std::size_t array_index_ = 0;
  std::set<std::string> seen_keys_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool overflows_double(const std::string& token) {
  try {
    [[maybe_unused]] const auto value = nlohmann::json::parse(token);
  } catch (const nlohmann::json::out_of_range&) {
    return true;
  } catch (const nlohmann::json::exception&) {
  }
  return false;
}

// The text with every number beyond the double range turned into "0.0…" of the same length: still
// a fraction, which a field refuses, but one the parser can read past. Byte positions stay.
std::string with_finite_numbers(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) continue;
    std::size_t end = i;
    while (end < out.size() && is_number_char(out[end])) ++end;
    if (overflows_double(out.substr(i, end - i))) out.replace(i, end - i, "0." + std::string(end - i - 2, '0'));
    i = end - 1;
  }
  return out;
}

// Runs the parser over `text`; false with reader.error set when it stops.
bool parse_record(std::string_view text, RecordReader& reader) {
  try {
    if (nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false))
      return true;
    if (reader.error.empty()) reader.error = "not valid JSON";
  } catch (const std::exception& e) {
    reader.error = std::string("not valid JSON: ") + e.what();
  }
  return false;
}

void append_escaped(std::string& out, std::string_view raw) {
  // Stored text must stay UTF-8 or the next start would take the file for a first run.
  const std::string text = utf8::repaired(raw);
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

Result<Settings> decode_settings_json(std::string_view text) {
  using R = Result<Settings>;
  if (text.starts_with("\xEF\xBB\xBF")) return R::fail("the text starts with a byte-order mark");
  bool blank = true;
  for (char c : text) blank = blank && is_json_space(c);
  if (blank) return R::fail("empty text");
  // The parser takes a NUL byte for the end of the input; JSON text never holds one.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return R::fail("NUL byte at byte " + std::to_string(nul));

  RecordReader reader;
  if (parse_record(text, reader)) return R::ok(std::move(reader.settings));
  // An unknown member is skipped whatever its value, even a number too large for the parser.
  if (!reader.skipped_overflow) return R::fail(reader.error);
  RecordReader again;
  if (parse_record(with_finite_numbers(text), again)) return R::ok(std::move(again.settings));
  return R::fail(again.error);
}

std::string encode_settings_json(const Settings& s) {
  std::string out = "{\n";
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    out += "  \"";
    out += kFields[f].key;
    out += "\": ";
    std::visit(Overloaded{
                   [&](const auto& text) { append_escaped(out, s.*text.member); },
                   [&](const settings_fields::Whole& w) { out += std::to_string(s.*w.member); },
                   [&](const settings_fields::Flag& b) { out += s.*b.member ? "true" : "false"; },
               },
               kFields[f].rule);
    out += f + 1 < kFields.size() ? ",\n" : "\n}";
  }
  return out;
}

std::string default_pet_name(std::string_view species) {
  if (species == "dog") return "奶茶";
  return Settings{}.name;
}

// The name's fallback follows the species, so the species is settled first.
static_assert(kFields[0].key == "species");

Settings sanitize_settings(Settings s) {
  const Settings d;
  for (const auto& field : kFields) {
    std::visit(Overloaded{
                   [&](const settings_fields::Choice& c) {
                     const auto& words = c.words;
                     const bool known = std::any_of(words.begin(), words.end(), [&](std::string_view w) {
                       return !w.empty() && s.*c.member == w;
                     });
                     if (!known) s.*c.member = d.*c.member;
                   },
                   [&](const settings_fields::Name& n) {
                     s.*n.member = pet_name::clean(s.*n.member, n.max_chars);
                     if ((s.*n.member).empty()) s.*n.member = default_pet_name(s.species);
                   },
                   [&](const settings_fields::Whole& w) { s.*w.member = std::clamp(s.*w.member, w.least, w.most); },
                   [](const settings_fields::Flag&) {},
               },
               field.rule);
  }
  return s;
}

ReadOutcome read_settings_file(const std::filesystem::path& path) {
  settings_file::remove_stale_temporaries(path, /*any_other=*/true);
  // Writes through a link leave their temporaries beside the file it leads to.
  if (const auto target = settings_file::write_target(path); target && target.value() != path)
    settings_file::remove_stale_temporaries(target.value(), /*any_other=*/true);

  ReadOutcome outcome;
  std::string bytes;
  switch (settings_file::read_bytes(path, bytes, outcome.problem)) {
    case settings_file::ReadResult::missing: {
      outcome.first_run = true;
      if (auto w = write_settings_file(path, outcome.settings); !w) outcome.write_error = w.error();
      return outcome;
    }
    case settings_file::ReadResult::ok: {
      if (!utf8::is_valid(bytes)) {
        outcome.problem = "is not valid UTF-8";
        break;
      }
      auto decoded = decode_settings_json(bytes);
      if (decoded) {
        outcome.settings = sanitize_settings(std::move(decoded.value()));
        return outcome;
      }
      outcome.problem = "is not a settings record: " + decoded.error();
      break;
    }
    case settings_file::ReadResult::unusable:
      break;
  }

  // The user's file is kept before anything is written in its place; if it cannot be moved, the
  // defaults stay in memory only.
  auto kept = settings_file::keep_aside(path);
  if (!kept) {
    outcome.keep_error = kept.error();
    return outcome;
  }
  outcome.kept_as = kept.value();
  if (auto w = write_settings_file(path, outcome.settings); !w) outcome.write_error = w.error();
  return outcome;
}

Status write_settings_file(const std::filesystem::path& path, const Settings& s) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Status::fail(ec.message());
  }
  const auto target = settings_file::write_target(path);
  if (!target) return Status::fail(target.error());
  settings_file::remove_stale_temporaries(target.value(), /*any_other=*/false);
  return settings_file::replace_with(target.value(), encode_settings_json(s));
}

SettingsStore::SettingsStore(std::filesystem::path path, Settings in_force)
    : path_(std::move(path)), settings_(std::move(in_force)) {}

Settings SettingsStore::get() const {
  std::lock_guard guard(lock_);
  return settings_;
}

Result<Settings> SettingsStore::save(const Settings& received, const Announce& announce) {
  Settings copy;
  {
    std::lock_guard guard(lock_);
    // The record in force changes only once the file holds it: a failed write leaves memory,
    // file and pages agreeing on the old one.
    copy = sanitize_settings(received);
    if (auto written = write_settings_file(path_, copy); !written) return Result<Settings>::fail(written.error());
    settings_ = copy;
  }
  if (announce) {
    if (auto sent = announce(copy); !sent) return Result<Settings>::fail(sent.error());
  }
  return Result<Settings>::ok(std::move(copy));
}

}  // namespace nappity
