#!/usr/bin/env bash
# Runs the settings decoder fuzzer for a bounded time from the kept seed corpus.
# Usage: fuzz.sh <build-dir> <seconds>. Exits non-zero on a crash, leak or timeout.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds>" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$build/src/settings/settings_fuzz"
if [ ! -x "$fuzzer" ]; then
  echo "fuzz: $fuzzer not built (configure with clang and -DNAPPITY_FUZZ=ON)" >&2
  exit 2
fi

# New inputs go to a scratch corpus so the kept seeds stay small; findings stay in the build folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/settings-fuzz-artifacts"
mkdir -p "$artifacts"

"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
  -dict="$here/fuzz.dict" -artifact_prefix="$artifacts/" "$work" "$here/fuzz_corpus"
