#!/usr/bin/env bash
# Runs the Windows build's unit tests (listed in BUILD/wine-tests.txt) under Wine: a prefix of
# their own made afresh inside the build tree, no display, one Wine server for the whole run.
# Ends with "N passed, N failed", counted from GoogleTest's XML reports: a test that did not
# run, a program without a report and a program that failed without saying which test all
# count as failures.
set -uo pipefail
build=$(cd "${1:?usage: wine-tests.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
WINE=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
[ -x "$WINE" ] || { echo "no $WINE (Debian's wine64)"; echo "0 passed, 1 failed"; exit 1; }

export WINEPREFIX="$build/wine/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts, no menu entries written for the host's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$build/wine/home"
unset DISPLAY WAYLAND_DISPLAY
# The process language the app tests read their texts in.
export LANGUAGE=zh_TW
reports="$build/wine/reports"
rm -rf "$build/wine"
mkdir -p "$HOME" "$reports" "$WINEPREFIX"

started=$SECONDS
"$WINESERVER" -p
trap '"$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w 2>/dev/null' EXIT
"$WINE" wineboot -i >"$reports/wineboot.log" 2>&1
# Windows without a display: Wine's null display driver, so windows, hooks and input work. The
# desktop wineboot started has chosen its driver already: the session starts again with it.
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$reports/wineboot.log" 2>&1
"$WINESERVER" -k
"$WINESERVER" -w
"$WINESERVER" -p
"$WINE" wineboot >>"$reports/wineboot.log" 2>&1
echo "wine: prefix ready in $((SECONDS - started))s ($("$WINE" --version 2>/dev/null))"

passed=0
failed=0
while IFS= read -r exe; do
  [ -n "$exe" ] || continue
  name=$(basename "$exe" .exe)
  xml="$reports/$name.xml"
  t0=$SECONDS
  (cd "$(dirname "$exe")" && timeout 300 "$WINE" "$exe" --gtest_output="xml:Z:$xml") >"$reports/$name.log" 2>&1
  rc=$?
  read -r p f < <(python3 "$root/tests/e2e/junit_count.py" --none-fails "$xml")
  ((rc != 0 && f == 0)) && f=1
  passed=$((passed + p))
  failed=$((failed + f))
  printf '%-16s %4d passed, %d failed  %3ds\n' "$name" "$p" "$f" $((SECONDS - t0))
  grep -E '^note: ' "$reports/$name.log"
  ((f > 0)) && { echo "--- $name (exit $rc):"; grep -E '\[  FAILED  \]|Failure|error' "$reports/$name.log" | head -20; }
done <"$build/wine-tests.txt"

echo "wine: suite wall time $((SECONDS - started))s"
echo "$passed passed, $failed failed"
((failed == 0))
