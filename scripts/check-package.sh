#!/usr/bin/env bash
# Checks a built Debian package as a distribution would: its desktop entry, its AppStream
# metadata, lintian, and the program unpacked into a scratch root answering --version and
# --help without a display. Ends with one line "N passed, N failed".
#
#   scripts/check-package.sh dist/nappity_<version>_<arch>.deb
set -uo pipefail
DEB=$(realpath "${1:?usage: check-package.sh PACKAGE.deb}")
SCRATCH=$(mktemp -d /tmp/nappity-package.XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT
ROOT="$SCRATCH/root"
passed=0
failed=0
result() { # rc what [output]
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $2"
  else
    failed=$((failed + 1)); echo "FAIL $2"; [ -n "${3:-}" ] && printf '%s\n' "$3" | sed 's/^/     /'
  fi
}

dpkg-deb -x "$DEB" "$ROOT"
result $? "unpacks into a scratch root"
VERSION=$(dpkg-deb -f "$DEB" Version)

# The packaged program runs from the scratch root with no display at all.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$ROOT/usr/bin/nappity" --version 2>&1); rc=$?
[ "$rc" -eq 0 ] && [ "$out" = "Nappity $VERSION" ]; result $? "--version prints \"Nappity $VERSION\" without a display" "$out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$ROOT/usr/bin/nappity" --help 2>&1); rc=$?
[ "$rc" -eq 0 ] && grep -q -- '--version' <<<"$out"; result $? "--help prints the options without a display" "$out"

desktop="$ROOT/usr/share/applications/app.nappity.desktop.desktop"
out=$(desktop-file-validate "$desktop" 2>&1); rc=$?
[ "$rc" -eq 0 ] && [ -z "$out" ]; result $? "desktop-file-validate accepts the desktop entry" "$out"
out=$(grep -E '^(Exec|Icon|StartupWMClass|Name\[zh_TW\])=' "$desktop")
grep -qx 'Exec=nappity' <<<"$out" && grep -qx 'Icon=app.nappity.desktop' <<<"$out" &&
  grep -qx 'StartupWMClass=Nappity' <<<"$out" && grep -qx 'Name\[zh_TW\]=小憩寵物 Nappity' <<<"$out"
result $? "the desktop entry starts the command on the PATH with the packaged icon" "$out"

sizes=$(cd "$ROOT/usr/share/icons/hicolor" 2>/dev/null && ls -d */apps/app.nappity.desktop.png 2>/dev/null | cut -d/ -f1 | sort -n | tr '\n' ' ')
bad=""
for s in $sizes; do
  got=$(identify -format '%wx%h' "$ROOT/usr/share/icons/hicolor/$s/apps/app.nappity.desktop.png" 2>&1)
  [ "$got" = "$s" ] || bad+="$s holds $got; "
done
[ -z "$bad" ] && [[ " $sizes" == *" 32x32 "* ]] && [[ " $sizes" == *" 48x48 "* ]] && [[ " $sizes" == *" 256x256 "* ]]
result $? "hicolor icons, each the size of its folder: $sizes" "$bad"

out=$(appstreamcli validate --no-net --pedantic "$ROOT/usr/share/metainfo/app.nappity.desktop.metainfo.xml" 2>&1); rc=$?
[ "$rc" -eq 0 ] && ! grep -qE '^[EW]:' <<<"$out"; result $? "appstreamcli validate --no-net: no errors or warnings" "$out"

# GNOME Shell takes an extension only from a folder named as its metadata's uuid.
ext=$(ls -d "$ROOT"/usr/share/gnome-shell/extensions/*/ 2>/dev/null)
uuid=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["uuid"])' "${ext}metadata.json" 2>&1)
[ "$(basename "$ext")" = "$uuid" ] && [ -f "${ext}extension.js" ] && [ -f "${ext}companion.js" ]
result $? "the GNOME companion extension is installed under its uuid" "$ext: $uuid"

deps=$(dpkg-deb -f "$DEB" Depends)
for need in libwebkit2gtk-4.1-0 libgtk-3-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
  grep -q "$need" <<<"$deps" || { result 1 "Depends names $need" "$deps"; continue; }
  result 0 "Depends names $need"
done

# Errors fail; warnings and lower are shown so they can be read in the log.
out=$(lintian --fail-on error --display-info "$DEB" 2>&1); rc=$?
result $rc "lintian reports no errors" "$out"
[ -n "$out" ] && printf 'lintian said:\n%s\n' "$out"

echo "$passed passed, $failed failed"
((failed == 0))
