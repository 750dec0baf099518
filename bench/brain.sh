#!/usr/bin/env bash
# Mean cost of the pet brain's update over a million simulated frames.
set -euo pipefail
cd "$(dirname "$0")/../web"
out=$(NO_COLOR=1 npx vitest bench --run --root . --dir bench bench/brain.bench.ts 2>&1) || { echo "$out"; exit 1; }
grep -E "^brain update" <<<"$out"
