#pragma once
// JSON text from outside the process (page messages): nesting is bounded and checked before any
// value is built, so copying, printing or freeing the value never recurses deeper than the limit.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace nappity {

inline constexpr std::size_t kMaxJsonDepth = 64;

// One JSON value: at most `max_depth` nested objects and arrays (the outermost counts as 1), no key
// twice in one object, no NUL byte, nothing after the value but white space.
Result<nlohmann::ordered_json> parse_strict_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace nappity
