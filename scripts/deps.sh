#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing.
# Idempotent: a second run with everything present does nothing.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcairo2-dev libpango1.0-dev libwebp-dev webkit2gtk-driver
  nlohmann-json3-dev libsodium-dev libbrotli-dev libsoup-3.0-dev libxss-dev libxrandr-dev libxi-dev libxcb1-dev
  libdbusmenu-glib-dev libgtest-dev libgmock-dev
  libgtk-layer-shell-dev libwayland-dev wayland-protocols plasma-wayland-protocols
  g++-mingw-w64-x86-64-posix wine64
  xvfb openbox xcompmgr xdotool x11-utils dbus dbus-x11 at-spi2-core imagemagick python3-pytest
  chromium fonts-noto-cjk minisign python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0
  openssl
  lintian appstream desktop-file-utils dpkg-dev fakeroot x11-xserver-utils
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  pulseaudio pulseaudio-utils
  sway wtype grim mutter gnome-shell kwin-wayland libglib2.0-bin gjs libglib2.0-dev-bin
)
# Node.js may come from another source with its own npm; only add Debian's when absent.
command -v node >/dev/null || APT_PACKAGES+=(nodejs)
command -v npm >/dev/null || APT_PACKAGES+=(npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node packages for the pages; the lock file pins them and no browser is downloaded.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/web/package-lock.json" ]; then
  stamp="$here/web/node_modules/.deps-stamp"
  if [ ! -f "$stamp" ] || [ "$here/web/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
