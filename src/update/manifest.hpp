#pragma once
// The update manifest served by the endpoint, and the endpoint address itself.

#include <optional>
#include <string>
#include <string_view>

#include "update/result.hpp"
#include "update/semver.hpp"

namespace nappity::update {

// What this build is: "linux"/"windows", "x86_64", and the installer kind it was packaged as.
struct Platform {
  std::string os;
  std::string arch;
  std::string bundle_type;
};

struct Manifest {
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of the installer for this platform
  std::string signature;  // Minisign signature of that file
};

// Reads the manifest and picks this platform's download: "<os>-<arch>-<kind>", then
// "<os>-<arch>", or the top-level url and signature when there is no "platforms" object.
Expected<Manifest> read_manifest(std::string_view json_text, const Platform& platform);

// RFC 3339 date-time, e.g. "2024-05-01T12:30:00Z" or "2024-05-01T12:30:00.5+08:00".
bool is_rfc3339_date_time(std::string_view text);

// Fills {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, plain or URL-encoded.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, const Platform& platform);

}  // namespace nappity::update
