#!/usr/bin/env bash
# Builds the updater as a release configures it (-DNAPPITY_UPDATER=ON with its own endpoint and
# public key) and runs that build's update loop against a local HTTPS server.
#
#   scripts/updater-variant.sh [BUILD_DIR]     (default build/updater)
#
# The key pair is a throwaway made here, inside the build folder; no secret key is ever
# committed. The endpoint is https://127.0.0.1:PORT/latest.json on a port free right now.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/updater}
KEYS="$BUILD/test-keys"
mkdir -p "$KEYS"
if [ ! -s "$KEYS/release.sec" ] || [ ! -s "$KEYS/release.pub" ]; then
  rm -f "$KEYS/release.sec" "$KEYS/release.pub"
  minisign -G -W -p "$KEYS/release.pub" -s "$KEYS/release.sec" >/dev/null
fi
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNAPPITY_SHELL=OFF -DNAPPITY_TESTS=ON \
  -DNAPPITY_UPDATER=ON -DNAPPITY_BUNDLE_TYPE=appimage \
  -DNAPPITY_UPDATE_ENDPOINT="https://127.0.0.1:$PORT/latest.json" \
  -DNAPPITY_UPDATE_PUBKEY="$(base64 -w0 "$KEYS/release.pub")" \
  -DNAPPITY_UPDATE_TEST_SECKEY="$(realpath "$KEYS/release.sec")" >/dev/null
ninja -C "$BUILD" -j "${JOBS:-2}" updater_loop_test
"$BUILD/src/update/updater_loop_test"
