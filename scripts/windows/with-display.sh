#!/usr/bin/env bash
# Runs one Windows test that needs a real display: under Xvfb, in a Wine prefix of its
# own whose desktop uses Wine's X11 driver (the prefix of the other Windows tests runs
# on the null driver, where nothing can be seen or clicked). Its only drive is C:, as
# in the other prefix. Wine's processes of the prefix end with the test, so the next
# test's desktop starts on its own display. The tests that use it run one at a time.
# Usage: with-display.sh BUILD_DIR COMMAND [ARGS...]
set -euo pipefail
build=$1
shift
export WINEPREFIX=$build/wine-display WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
recipe=1
if [ "$(cat "$WINEPREFIX/.varnoq-test-prefix" 2>/dev/null)" != "$recipe" ]; then
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
  rm -f "$WINEPREFIX/dosdevices/z:"
  echo "$recipe" >"$WINEPREFIX/.varnoq-test-prefix"
fi
cd "$WINEPREFIX/drive_c"
exec xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  wineserver -k 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  status=0
  "$@" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status' with-display "$@"
