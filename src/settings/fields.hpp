#pragma once
// The settings record's fields in file order, one row each: the key, the member and what is
// kept of a stored value. Decoding, encoding and sanitizing all walk this table; the defaults
// are the member initializers of Settings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "settings/settings.hpp"

namespace nappity::settings_fields {

// A string, kept when it is one of `words` (unused slots stay empty); anything else is the default.
struct Choice {
  std::string Settings::*member;
  std::array<std::string_view, 4> words;
};

// The pet's name, kept by pet_name::clean with at most `max_chars` user-perceived characters;
// when nothing is left, the species' default name.
struct Name {
  std::string Settings::*member;
  std::size_t max_chars;
};

// A non-negative integer, held to least..most.
struct Whole {
  std::uint32_t Settings::*member;
  std::uint32_t least;
  std::uint32_t most;
};

struct Flag {
  bool Settings::*member;
};

struct Field {
  std::string_view key;
  std::variant<Choice, Name, Whole, Flag> rule;
};

inline constexpr std::array kFields{
    Field{"species", Choice{&Settings::species, {"cat", "dog"}}},
    // The pages' NAME_MAX (web/src/settings/name.ts) is checked against this through name_cases.json.
    Field{"name", Name{&Settings::name, 8}},
    Field{"intervalMin", Whole{&Settings::intervalMin, 1, 240}},
    Field{"breakMin", Whole{&Settings::breakMin, 1, 30}},
    Field{"timing", Choice{&Settings::timing, {"active", "wall"}}},
    Field{"dismiss", Choice{&Settings::dismiss, {"feed", "key", "away", "any"}}},
    Field{"size", Choice{&Settings::size, {"s", "m", "l"}}},
    Field{"activity", Choice{&Settings::activity, {"calm", "normal", "lively"}}},
    Field{"sound", Choice{&Settings::sound, {"off", "remind", "on"}}},
    Field{"autoQuiet", Flag{&Settings::autoQuiet}},
    Field{"strict", Flag{&Settings::strict}},
};

// How a field is written in JSON.
enum class Kind { text, integer, boolean };

constexpr Kind kind_of(const Field& f) {
  if (std::holds_alternative<Whole>(f.rule)) return Kind::integer;
  if (std::holds_alternative<Flag>(f.rule)) return Kind::boolean;
  return Kind::text;
}

// The string member of a text field, the number of an integer one, the flag of a boolean one.
constexpr std::string Settings::*text_member(const Field& f) {
  if (const auto* c = std::get_if<Choice>(&f.rule)) return c->member;
  if (const auto* n = std::get_if<Name>(&f.rule)) return n->member;
  return nullptr;
}
constexpr std::uint32_t Settings::*number_member(const Field& f) {
  const auto* w = std::get_if<Whole>(&f.rule);
  return w ? w->member : nullptr;
}
constexpr bool Settings::*flag_member(const Field& f) {
  const auto* b = std::get_if<Flag>(&f.rule);
  return b ? b->member : nullptr;
}

}  // namespace nappity::settings_fields
