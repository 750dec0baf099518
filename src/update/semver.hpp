#pragma once
// Semantic versions: parsing and precedence.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/result.hpp"

namespace nappity::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty: a release
  // Build metadata is checked for form and then dropped: it has no say in precedence.
};

Expected<Version> parse_version(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_versions(const Version& a, const Version& b);

}  // namespace nappity::update
