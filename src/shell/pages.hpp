#pragma once
// The shell's own URI scheme: every page of the program lives under one origin.

#include <string>
#include <string_view>

namespace nappity::shell {

inline constexpr std::string_view kScheme = "nappity";
inline constexpr std::string_view kOrigin = "nappity://app";

inline std::string page_uri(std::string_view page) { return std::string(kOrigin) + "/" + std::string(page); }

// True only for addresses on our own origin; "nappity://app.example/" or
// "nappity://app@host/" are someone else.
inline bool is_own_uri(std::string_view uri) {
  const std::string prefix = std::string(kOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

}  // namespace nappity::shell
