// Feeds arbitrary bytes to the decoder and the cleaning, and checks that whatever is
// accepted survives a write and a read unchanged. The same bytes go to the page-message
// parser, whose accepted values must be shallow and print back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string_view>

#include "settings/pet_name.hpp"
#include "settings/settings.hpp"
#include "settings/strict_json.hpp"
#include "settings/utf8.hpp"

using namespace nappity;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t depth_of(const nlohmann::ordered_json& j, std::size_t level = 0) {
  if (!j.is_structured()) return level;
  std::size_t deepest = level + 1;
  for (const auto& v : j) deepest = std::max(deepest, depth_of(v, level + 1));
  return deepest;
}

void check_message(std::string_view text) {
  // A small limit so that the fuzzer reaches it often.
  constexpr std::size_t kLimit = 8;
  const auto parsed = parse_strict_json(text, kLimit);
  if (!parsed) {
    check(!parsed.error().empty());
    return;
  }
  check(depth_of(parsed.value()) <= kLimit);
  const auto again = parse_strict_json(parsed.value().dump(), kLimit);
  check(again.has_value() && again.value() == parsed.value());
}

void check_clean(const Settings& clean) {
  check(utf8::is_valid(clean.name));
  check(!clean.name.empty());
  const char32_t first = utf8::next(clean.name, 0).code_point;
  check(!utf8::is_white_space(first) && !pet_name::is_attaching(first));
  for (std::size_t i = 0; i < clean.name.size(); i += utf8::next(clean.name, i).length)
    check(!pet_name::is_removed(utf8::next(clean.name, i).code_point));
  check(pet_name::grapheme_count(clean.name) <= 8);
  for (std::size_t at = 0; at < clean.name.size();) {
    const std::size_t end = pet_name::next_grapheme(clean.name, at);
    std::size_t code_points = 0;
    for (; at < end; at += utf8::next(clean.name, at).length) ++code_points;
    check(code_points <= pet_name::kMaxClusterCodePoints);
  }
  check(clean.intervalMin >= 1 && clean.intervalMin <= 240);
  check(clean.breakMin >= 1 && clean.breakMin <= 30);

  // What a save writes reads back as the same record.
  const auto back = decode_settings_json(encode_settings_json(clean));
  check(back.has_value() && back.value() == clean);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_message(text);

  const auto decoded = decode_settings_json(text);
  if (decoded) {
    // Decoded text was checked by the parser, so it encodes without repair.
    const auto again = decode_settings_json(encode_settings_json(decoded.value()));
    check(again.has_value() && again.value() == decoded.value());
    check_clean(sanitize_settings(decoded.value()));
  } else {
    check(!decoded.error().empty());
  }

  // Any bytes as a name, straight from a caller.
  Settings raw;
  raw.name = std::string(text);
  raw.species = std::string(text.substr(0, 4));
  check_clean(sanitize_settings(raw));
  return 0;
}
