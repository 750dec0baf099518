#!/usr/bin/env bash
# Copies the source files the e2e harness reads its facts from (the interface texts, the hold
# time, the default settings, the companion's bus name) to DEST at their own paths, for suites
# that run on copies as another user; they point NAPPITY_E2E_SOURCES at DEST.
#
#   tests/e2e/copy_sources.sh DEST
set -euo pipefail
: "${1:?usage: copy_sources.sh DEST}"
root=$(cd "$(dirname "$0")/../.." && pwd)
for f in web/src/i18n/zh-Hant.json web/src/i18n/en.json web/src/break/hold.json src/settings/default_settings.json \
  gnome-extension/companion.js; do
  mkdir -p "$1/$(dirname "$f")"
  cp "$root/$f" "$1/$f"
done
