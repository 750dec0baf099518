#!/usr/bin/env bash
# Median cost of one system_status probe in a private X session, and of the
# process walk behind inCall. Uses NAPPITY_BUILD (default build/release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${NAPPITY_BUILD:-$root/build/release}")
bin=$build/src/status/status_bench
[ -x "$bin" ] || { echo "status bench: $bin is missing; build the status_bench target in $build first"; exit 1; }
source "$root/tests/e2e/session.sh"
"$bin"
