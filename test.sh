#!/usr/bin/env bash
# Builds everything and runs every suite; ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
LOGS="$ROOT/build/logs"
mkdir -p "$LOGS"

./scripts/deps.sh || { echo "0 passed, 1 failed"; exit 1; }

PASSED=0
FAILED=0
FAILED_SUITES=()
# Each suite's wall time is the time since the one before it was recorded.
MARK=$SECONDS
record() { # suite passed failed
  PASSED=$((PASSED + $2))
  FAILED=$((FAILED + $3))
  ((${3} > 0)) && FAILED_SUITES+=("$1")
  printf '%-14s %4d passed, %d failed  %4ds\n' "$1" "$2" "$3" $((SECONDS - MARK))
  MARK=$SECONDS
}
run_logged() { # name cmd... ; output goes to its log, tail shown on failure
  local name=$1; shift
  if "$@" >"$LOGS/$name.log" 2>&1; then return 0; fi
  echo "--- $name failed; last lines of $LOGS/$name.log:"
  tail -n 40 "$LOGS/$name.log"
  return 1
}
record_counted() { # suite log rc ; counts from the log's last "N passed, N failed" line
  local line p f
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$2" 2>/dev/null | tail -1)
  if [ -z "$line" ]; then
    record "$1" 0 1
    return
  fi
  p=${line%% passed*}; f=${line#*, }; f=${f%% failed*}
  # A suite that failed without a failed case still fails.
  (($3 != 0 && f == 0)) && f=1
  record "$1" "$p" "$f"
}

JOBS=$(nproc)

# Program build (release) and sanitized build for the C++ unit tests.
# Configured as the Debian package is, so packaging it below builds nothing again.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAPPITY_TESTS=OFF \
  -DNAPPITY_BUNDLE_TYPE=deb -DNAPPITY_UPDATER=OFF >"$LOGS/cmake-release.log" 2>&1 &&
  run_logged build-release ninja -C build/release -j "$JOBS"
release_ok=$?
record build-release $((release_ok == 0)) $((release_ok != 0))

# The pages are built once, by the release tree; the sanitized tree embeds those.
pages_from=""
((release_ok == 0)) && pages_from="$ROOT/build/release/web-dist"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNAPPITY_SANITIZE=ON -DNAPPITY_SHELL=OFF \
  -DNAPPITY_PAGES_FROM="$pages_from" >"$LOGS/cmake-asan.log" 2>&1 &&
  run_logged build-asan ninja -C build/asan -j "$JOBS"
asan_ok=$?
record build-asan $((asan_ok == 0)) $((asan_ok != 0))

# C++ unit tests under ASan + UBSan.
if ((asan_ok == 0)); then
  rm -f "$LOGS/ctest.xml"
  (cd build/asan && ctest -j "$JOBS" --output-on-failure --timeout 300 --output-junit "$LOGS/ctest.xml") \
    >"$LOGS/ctest.log" 2>&1
  rc=$?
  # Counted from ctest's JUnit report: a test that did not run is a failure, and no report or
  # no test at all fails the suite.
  read -r p f < <(python3 tests/e2e/junit_count.py --none-fails "$LOGS/ctest.xml")
  ((rc != 0 && f == 0)) && f=1
  record ctest "${p:-0}" "${f:-1}"
  ((rc != 0)) && grep -E 'Failed|\*\*\*' "$LOGS/ctest.log" | head -20
fi

# The Debian package from the release build, checked as a distribution would.
if ((release_ok == 0)); then
  rm -f dist/nappity_*.deb
  if run_logged package scripts/package.sh --build-dir build/release; then
    scripts/check-package.sh dist/nappity_*.deb >"$LOGS/package-check.log" 2>&1
    rc=$?
    record_counted package "$LOGS/package-check.log" "$rc"
    ((rc != 0)) && { echo "--- package checks failed:"; grep -A8 '^FAIL' "$LOGS/package-check.log" | head -40; }
  else
    record package 0 1
  fi
fi

# The updater as a release configures it (NAPPITY_UPDATER=ON, a throwaway key made here and a
# local endpoint): its loop against the local HTTPS server.
run_logged updater-variant env JOBS="$JOBS" scripts/updater-variant.sh build/updater
rc=$?
p=$(grep -oE '^\[  PASSED  \] [0-9]+' "$LOGS/updater-variant.log" | grep -oE '[0-9]+$' || echo 0)
record updater "${p:-0}" $((rc != 0))

# Windows-only sources must keep compiling with the mingw-w64 cross compiler.
win_pass=0; win_fail=0
while IFS= read -r f; do
  if x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc -Ibuild/release/src/config/generated "$f" >"$LOGS/win.log" 2>&1; then
    win_pass=$((win_pass + 1))
  else
    win_fail=$((win_fail + 1)); echo "--- $f does not compile for Windows:"; tail -20 "$LOGS/win.log"
  fi
done < <(find src -name '*_win.cpp' | sort)
((win_pass + win_fail > 0)) && record windows "$win_pass" "$win_fail"

# The Windows core cross built with mingw-w64, its unit tests run under Wine (no display, a
# prefix of their own in the build tree); counted from GoogleTest's reports of what ran.
if ((release_ok == 0)); then
  rm -f "$LOGS/wine.log"
  cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNAPPITY_HOST_TOOLS="$ROOT/build/release" >"$LOGS/cmake-windows.log" 2>&1 &&
    run_logged windows-build ninja -C build/windows -j "$JOBS" &&
    scripts/wine-tests.sh build/windows >"$LOGS/wine.log" 2>&1
  rc=$?
  record_counted wine "$LOGS/wine.log" "$rc"
  grep -E '^note: |^wine: ' "$LOGS/wine.log" 2>/dev/null
  ((rc != 0)) && { echo "--- wine failed; last lines of $LOGS/wine.log:"; tail -n 30 "$LOGS/wine.log" 2>/dev/null; }
fi

# Fuzzing the settings decoder for a short, bounded time.
if [ -x src/settings/fuzz.sh ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAPPITY_FUZZ=ON -DNAPPITY_SHELL=OFF -DNAPPITY_TESTS=OFF >"$LOGS/cmake-fuzz.log" 2>&1 &&
    run_logged fuzz-build ninja -C build/fuzz -j "$JOBS" settings_fuzz &&
    run_logged fuzz src/settings/fuzz.sh build/fuzz "${NAPPITY_FUZZ_SECONDS:-30}" &&
    run_logged fuzz-petdraw-build ninja -C build/fuzz -j "$JOBS" petdraw_fuzz &&
    run_logged fuzz-petdraw src/petdraw/fuzz.sh build/fuzz "${NAPPITY_FUZZ_SECONDS:-30}"
  rc=$?
  record fuzz $((rc == 0)) $((rc != 0))
fi

# Pages: types, unit tests, browser tests against the pages the program embeds.
cd web
run_logged typecheck npx --no-install tsc --noEmit
rc=$?
record typecheck $((rc == 0)) $((rc != 0))

vitest_suite() { # name json-file args...
  local name=$1 json=$2; shift 2
  rm -f "$json"
  npx --no-install vitest run --reporter=default --reporter=json --outputFile="$json" "$@" >"$LOGS/$name.log" 2>&1
  local rc=$?
  if [ -f "$json" ]; then
    local p f
    p=$(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests)' "$json")
    f=$(node -e 'const r=require(process.argv[1]);console.log(r.numFailedTests + (r.success||r.numFailedTests ? 0 : 1))' "$json")
    record "$name" "$p" "$f"
  else
    record "$name" 0 1
  fi
  if ((rc != 0)); then echo "--- $name failed; see $LOGS/$name.log"; grep -E '✗|×|FAIL|Error' "$LOGS/$name.log" | head -30; fi
}
vitest_suite vitest "$LOGS/vitest.json"
if ((release_ok == 0)); then
  NAPPITY_WEB_DIST="$ROOT/build/release/web-dist" vitest_suite browser "$LOGS/browser.json" --config vitest.browser.config.ts
fi
cd "$ROOT"

# The real program in a real X session.
if [ -x tests/e2e/run.sh ] && ((release_ok == 0)) && [ -x build/release/nappity ]; then
  NAPPITY_BIN="$ROOT/build/release/nappity" NAPPITY_BUILD="$ROOT/build/release" tests/e2e/run.sh >"$LOGS/e2e.log" 2>&1
  rc=$?
  record_counted e2e "$LOGS/e2e.log" "$rc"
  ((rc != 0)) && { echo "--- e2e failed; last lines of $LOGS/e2e.log:"; tail -n 40 "$LOGS/e2e.log"; }
fi

# The real program on a native Wayland desktop (headless sway, as an unprivileged user).
if [ -x tests/e2e/wayland/run.sh ] && ((release_ok == 0)) && [ -x build/release/nappity-e2e ]; then
  NAPPITY_BUILD="$ROOT/build/release" tests/e2e/wayland/run.sh >"$LOGS/wayland.log" 2>&1
  rc=$?
  record_counted wayland "$LOGS/wayland.log" "$rc"
  ((rc != 0)) && { echo "--- wayland failed; last lines of $LOGS/wayland.log:"; tail -n 40 "$LOGS/wayland.log"; }
fi

# A short soak of the real program: every reminder ends, nothing crashes, every
# save leaves a valid settings file, memory and descriptors stay flat.
# A short one is enough here; its long run is bench/soak.sh. NAPPITY_SOAK_MINUTES
# sets its length (1); 0 skips it.
soak_minutes=${NAPPITY_SOAK_MINUTES:-1}
if [ "$soak_minutes" != 0 ] && ((release_ok == 0)) && [ -x build/release/nappity-e2e ]; then
  NAPPITY_BUILD="$ROOT/build/release" bench/soak.sh "$soak_minutes" >"$LOGS/soak.log" 2>&1
  rc=$?
  record soak $((rc == 0)) $((rc != 0))
  grep -E '^soak: ' "$LOGS/soak.log" | tail -1
  ((rc != 0)) && { echo "--- soak failed; last lines of $LOGS/soak.log:"; tail -n 40 "$LOGS/soak.log"; }
fi

((${#FAILED_SUITES[@]})) && echo "failed suites: ${FAILED_SUITES[*]} (logs in $LOGS)"
echo "wall time: ${SECONDS}s (package installs included)"
echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
