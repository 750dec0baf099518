/*
 * Tells from a download address, or failing that from the build's bundle type, how an installer is
 * to be started.
 */
#include "update/installer.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace nappity::update {

InstallerKind installer_kind(std::string_view url, std::string_view bundle_type) {
  auto path = url.substr(0, url.find_first_of("?#"));
  const auto slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.ends_with(".exe")) return InstallerKind::executable;
  if (name.ends_with(".msi")) return InstallerKind::windows_installer;
  if (name.ends_with(".zip") || name.ends_with(".tar.gz")) return InstallerKind::archive;
  if (bundle_type == "nsis") return InstallerKind::executable;
  if (bundle_type == "msi") return InstallerKind::windows_installer;
  return InstallerKind::unknown;
}

}  // namespace nappity::update
