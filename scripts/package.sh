#!/usr/bin/env bash
# Builds the Debian package dist/nappity_<version>_amd64.deb.
#
#   scripts/package.sh                  from a clean release build in build/package
#   scripts/package.sh --build-dir DIR  from the release build in DIR, brought up to date
#
# The package's program never updates itself (NAPPITY_BUNDLE_TYPE=deb, updater off): the
# system's package manager does.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=build/package
CLEAN=1
while (($#)); do
  case $1 in
    --build-dir) BUILD=${2:?--build-dir needs a folder}; CLEAN=0; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

for tool in dpkg-deb dpkg-shlibdeps fakeroot strip gzip python3; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (run scripts/deps.sh)" >&2; exit 1; }
done

if ((CLEAN)); then
  rm -rf "$BUILD"
  extra=(-DNAPPITY_E2E=OFF)
else
  extra=()
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAPPITY_TESTS=OFF \
  -DNAPPITY_BUNDLE_TYPE=deb -DNAPPITY_UPDATER=OFF "${extra[@]}" >/dev/null
ninja -C "$BUILD" -j "${JOBS:-$(nproc)}" nappity

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "package.sh: no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }
ARCH=$(dpkg --print-architecture)
SRC=packaging/linux
STAGE="$BUILD/deb/root"
META="$BUILD/deb/meta"
rm -rf "$BUILD/deb"
mkdir -p "$STAGE/DEBIAN" "$META/debian"

# Every folder 0755 and file 0644 whatever the umask; the owner is set by dpkg-deb.
umask 022
install -D -m 0755 "$BUILD/nappity" "$STAGE/usr/bin/nappity"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$STAGE/usr/bin/nappity"
# The web processes' extension, where the program looks beside /usr/bin.
WEBEXT=usr/lib/nappity/web-extensions/libnappity-webext.so
install -D -m 0644 "$BUILD/web-extensions/libnappity-webext.so" "$STAGE/$WEBEXT"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$STAGE/$WEBEXT"
install -D -m 0644 "$SRC/app.nappity.desktop.desktop" "$STAGE/usr/share/applications/app.nappity.desktop.desktop"
install -D -m 0644 "$SRC/app.nappity.desktop.metainfo.xml" "$STAGE/usr/share/metainfo/app.nappity.desktop.metainfo.xml"
install -D -m 0644 "$SRC/copyright" "$STAGE/usr/share/doc/nappity/copyright"
gzip -9n -c "$SRC/changelog" >"$STAGE/usr/share/doc/nappity/changelog.gz"
# GNOME's companion extension in both layouts (legacy imports for GNOME Shell 43 and 44, ES
# modules from 45 on); the maintainer scripts link GNOME Shell's folder for it to the one the
# installed GNOME Shell loads, and the user turns it on.
python3 gnome-extension/assemble.py "$STAGE/usr/share/nappity/gnome-extension"
install -D -m 0755 gnome-extension/gnome-extension-link "$STAGE/usr/lib/nappity/gnome-extension-link"
for f in postinst postrm; do
  install -m 0755 "$SRC/$f" "$STAGE/DEBIAN/$f"
done
install -m 0644 "$SRC/triggers" "$STAGE/DEBIAN/triggers"
mkdir -p "$STAGE/usr/share/man/man1"
gzip -9n -c "$SRC/nappity.1" >"$STAGE/usr/share/man/man1/nappity.1.gz"

# The application icon at every size the art was drawn at: the sizes inside the Windows icon
# (each one a PNG of its own) and the larger phone icons; each checked to be the size it claims.
python3 - "$STAGE/usr/share/icons/hicolor" icons/icon.ico web/public/icons/icon-192.png web/public/icons/icon-512.png <<'PY'
import os, struct, sys
out, ico, *pngs = sys.argv[1:]

def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG image")
    return struct.unpack(">II", data[16:24])

images = {}
with open(ico, "rb") as f:
    data = f.read()
_, kind, count = struct.unpack("<HHH", data[:6])
if kind != 1:
    raise SystemExit(f"{ico} is not an icon file")
for i in range(count):
    size, offset = struct.unpack("<II", data[6 + 16 * i + 8:6 + 16 * i + 16])
    images[ico + f"#{i}"] = data[offset:offset + size]
for path in pngs:
    with open(path, "rb") as f:
        images[path] = f.read()
for name, image in images.items():
    w, h = png_size(image)
    if w != h:
        raise SystemExit(f"{name} is not square: {w} x {h}")
    folder = os.path.join(out, f"{w}x{h}", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "app.nappity.desktop.png"), "wb") as f:
        f.write(image)
print("icons:", " ".join(sorted(os.listdir(out), key=lambda s: int(s.split("x")[0]))))
PY
find "$STAGE" -type d -exec chmod 0755 {} +

# Libraries from the program's own links; GStreamer's plugins are loaded at run time, so no
# library names them: the pet's voice (WebKit's Web Audio) needs audioconvert, audioresample
# and app from -base, autoaudiosink and the PulseAudio sink (PipeWire serves it too) from -good.
printf 'Source: nappity\n\nPackage: nappity\nArchitecture: any\n' >"$META/debian/control"
SHLIBS=$(cd "$META" && dpkg-shlibdeps -O "$ROOT/$STAGE/usr/bin/nappity" "$ROOT/$STAGE/$WEBEXT" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$SHLIBS" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
INSTALLED_SIZE=$(du -k -s --apparent-size "$STAGE" | cut -f1)

cat >"$STAGE/DEBIAN/control" <<CONTROL
Package: nappity
Version: $VERSION
Architecture: $ARCH
Maintainer: The Nappity developers <dev@nappity.app>
Installed-Size: $INSTALLED_SIZE
Depends: $SHLIBS, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good
Suggests: gstreamer1.0-alsa
Section: utils
Priority: optional
Homepage: https://nappity.app/
Description: break reminder that lives on the desktop as a small pet
 Nappity (小憩寵物) shows a small pet, an orange cat or a cream puppy, along
 the bottom of the screen. While you work it sleeps, grooms, wanders and
 plays; when the work interval is over it runs to the mouse pointer, hooks
 it with its paw and hangs on until you really take a break.
CONTROL
(cd "$STAGE" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$STAGE/DEBIAN/md5sums"
chmod 0644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"

mkdir -p dist
DEB="dist/nappity_${VERSION}_${ARCH}.deb"
fakeroot dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
echo "$DEB"
