#!/usr/bin/env bash
# Signs a release image for the updater with Minisign:
#
#   scripts/sign-release.sh SECRET_KEY IMAGE [VERSION]    (VERSION: the project's, by default)
#
# Writes IMAGE.minisig. Its trusted comment, which the signature covers, is
#   timestamp:<unix seconds><TAB>file:<IMAGE's file name><TAB>version:<VERSION>
# The updater installs an image only when that file name is the last part of the manifest's
# download address and that version is above the running one, so an older signed image or
# another signed file cannot be passed off under a newer manifest. Publish the image under
# this very name. minisign asks for the key's password unless the key has none.
set -euo pipefail
die() { echo "sign-release: $*" >&2; exit 2; }

[ $# -ge 2 ] && [ $# -le 3 ] || die "usage: $0 SECRET_KEY IMAGE [VERSION]"
key=$1 image=$2
if [ $# -eq 3 ]; then
  version=$3
else
  version=$(sed -nE 's/^project\(nappity VERSION ([^ )]+).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
fi
[ -f "$key" ] || die "no secret key at $key"
[ -f "$image" ] || die "no image at $image"
name=$(basename -- "$image")
# A tab or a line break would end the field or the comment.
case $name in
  *$'\t'* | *$'\n'* | *$'\r'*) die "the image's file name holds a tab or a line break" ;;
esac
# A semantic version (x.y.z, optional pre-release and build), as the updater reads it.
id='(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)'
semver="^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-$id(\.$id)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$"
[[ $version =~ $semver ]] || die "not a semantic version: \"$version\""
command -v "${MINISIGN:-minisign}" >/dev/null || die "minisign is not installed"

"${MINISIGN:-minisign}" -S -s "$key" -m "$image" -x "$image.minisig" \
  -c "signature of $name from the Nappity release key" \
  -t "timestamp:$(date +%s)"$'\t'"file:$name"$'\t'"version:$version"
echo "$image.minisig"
