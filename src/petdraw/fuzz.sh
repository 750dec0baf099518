#!/usr/bin/env bash
# Runs the pet_frame decoder fuzzer for a bounded time from the kept seeds.
# Usage: fuzz.sh <build-dir> <seconds>. Exits non-zero on a crash, leak or timeout.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$1/src/petdraw/petdraw_fuzz"
[ -x "$fuzzer" ] || { echo "fuzz: $fuzzer not built (configure with clang and -DNAPPITY_FUZZ=ON)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$1/petdraw-fuzz-artifacts"
mkdir -p "$artifacts"
"$fuzzer" -max_total_time="$2" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work" "$here/fuzz_corpus"
