#!/usr/bin/env bash
# Pet renderer: median frame cost (update + drawPet, sheet and vector) and the
# pixels repainted per frame with changed-region drawing against a full clear.
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/renderer.bench.mjs
