#pragma once
// Whether this process runs from an AppImage, and which file that is.

#include <filesystem>
#include <optional>
#include <string_view>

namespace nappity {

// The AppImage runtime mounts the image at $APPDIR and names the image file in $APPIMAGE.
// Both are inherited by every program started from it, so they count only when the running
// executable really lies inside the mount; otherwise a packaged program started from an
// AppImage's terminal would take that other file for its own.
inline std::optional<std::filesystem::path> running_appimage(const std::filesystem::path& executable,
                                                             const char* appimage, const char* appdir) {
  if (!appimage || appimage[0] != '/' || !appdir || appdir[0] != '/') return std::nullopt;
  const auto mount = std::filesystem::path(appdir).lexically_normal();
  const auto exe = executable.lexically_normal();
  auto m = mount.begin();
  auto e = exe.begin();
  for (; m != mount.end() && !m->empty(); ++m, ++e) {
    if (e == exe.end() || *e != *m) return std::nullopt;
  }
  if (e == exe.end()) return std::nullopt;  // the mount itself is no executable
  return std::filesystem::path(appimage);
}

}  // namespace nappity
