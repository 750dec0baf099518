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

# GNOME's companion extension in both layouts, each a whole extension named by one uuid, for
# GNOME Shell versions that do not overlap: legacy scripts for 43 and 44, ES modules from 45.
variants="$ROOT/usr/share/nappity/gnome-extension"
out=$(python3 - "$variants" <<'PY'
import json, os, re, sys
base = sys.argv[1]
seen = {}
for v in ("43", "45"):
    meta = json.load(open(os.path.join(base, v, "metadata.json")))
    ext = open(os.path.join(base, v, "extension.js")).read()
    logic = open(os.path.join(base, v, "companion.js")).read()
    assert meta["uuid"] == "companion@nappity.app", meta["uuid"]
    module = re.search(r"^(import|export) ", ext + logic, re.M) is not None
    assert module == (v == "45"), f"{v}: ES module {module}"
    assert min(int(x) for x in meta["shell-version"]) == int(v), meta["shell-version"]
    for x in meta["shell-version"]:
        assert x not in seen, f"{x} in both {seen.get(x)} and {v}"
        seen[x] = v
print(" ".join(f"{x}:{v}" for x, v in sorted(seen.items())))
PY
)
result $? "the GNOME companion in both layouts, for versions that do not overlap: $out" "$out"

# The maintainer scripts link GNOME Shell's folder to the layout its version loads, again when
# GNOME Shell changes, and take the link away with the package; a stand-in gnome-shell answers.
link="$ROOT/usr/share/gnome-shell/extensions/companion@nappity.app"
fake="$SCRATCH/bin"
mkdir -p "$fake"
# Only the tools the scripts use, so that this machine's own GNOME Shell is not found.
for t in sed timeout readlink basename mkdir ln rm; do ln -s "$(command -v "$t")" "$fake/$t"; done
dpkg-deb --ctrl-tarfile "$DEB" | tar -x -C "$SCRATCH" ./postinst ./postrm ./triggers
maint() { # gnome-shell-version script args...
  local v=$1 script=$2; shift 2
  rm -f "$fake/gnome-shell"
  if [ -n "$v" ]; then printf '#!/bin/sh\necho "GNOME Shell %s"\n' "$v" >"$fake/gnome-shell"; chmod +x "$fake/gnome-shell"; fi
  PATH="$fake" DPKG_ROOT="$ROOT" /bin/sh "$SCRATCH/$script" "$@"
}
linked() { [ -L "$link" ] && readlink "$link"; }
bad=""
for row in "43.9 configure 43" "44.1 triggered 43" "46.2 triggered 45" "45.alpha triggered 45" "50.0 triggered 45"; do
  set -- $row
  maint "$1" postinst "$2" >/dev/null 2>&1 || bad+="postinst $2 failed on $1; "
  got=$(linked)
  [ "$got" = "/usr/share/nappity/gnome-extension/$3" ] && [ -f "$ROOT$got/metadata.json" ] || bad+="GNOME Shell $1 links \"$got\", not $3; "
done
maint "" postinst triggered >/dev/null 2>&1; [ -z "$(linked)" ] && [ ! -e "$link" ] || bad+="without GNOME Shell the link stays; "
maint 46.2 postinst configure >/dev/null 2>&1
maint 46.2 postrm remove >/dev/null 2>&1; [ ! -e "$link" ] && [ ! -L "$link" ] || bad+="postrm remove left the link; "
mkdir -p "$link" && touch "$link/mine"
maint 46.2 postinst configure >/dev/null 2>&1; maint 46.2 postrm purge >/dev/null 2>&1
[ -f "$link/mine" ] || bad+="a folder of the administrator's was touched; "
rm -rf "$link"
[ -z "$bad" ]; result $? "postinst links the companion for GNOME Shell 43, 44, 45, 46 and 50, postrm unlinks it, an own folder stays" "$bad"
grep -qx 'interest-noawait /usr/bin/gnome-shell' "$SCRATCH/triggers"
result $? "the package is triggered when GNOME Shell changes"

# The web process extension sits where the program looks from /usr/bin, and exports only the
# entry point WebKit calls.
ext="$ROOT/usr/lib/nappity/web-extensions/libnappity-webext.so"
out=$(nm -D --defined-only "$ext" 2>&1 | awk '$2 == "T" { print $3 }'); rc=$?
[ "$rc" -eq 0 ] && [ "$out" = "webkit_web_extension_initialize" ]
result $? "the web process extension is installed beside the program and exports its entry point alone" "$out"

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
