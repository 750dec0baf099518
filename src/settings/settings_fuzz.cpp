// Feeds arbitrary bytes to the decoder and the cleaning, and checks that whatever is
// accepted survives a write and a read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.hpp"
#include "settings/utf8.hpp"

using namespace nappity;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_clean(const Settings& clean) {
  check(utf8::is_valid(clean.name));
  check(!clean.name.empty());
  check(utf8::next(clean.name, 0).valid && !utf8::is_white_space(utf8::next(clean.name, 0).code_point));
  std::size_t count = 0;
  for (std::size_t i = 0; i < clean.name.size(); i += utf8::next(clean.name, i).length) ++count;
  check(count <= 8);
  check(clean.intervalMin >= 1 && clean.intervalMin <= 240);
  check(clean.breakMin >= 1 && clean.breakMin <= 30);

  // What a save writes reads back as the same record.
  const auto back = decode_settings_json(encode_settings_json(clean));
  check(back.has_value() && back.value() == clean);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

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
