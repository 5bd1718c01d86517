#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (ctest through the cross-compiling emulator).
# The tests get a Wine prefix of their own inside the build folder whose only drive is
# C: (the prefix's own folder): nothing of the host is reachable through a drive letter,
# so an installation folder chosen by drive never lands outside the prefix. Wine's
# services are started once before ctest; otherwise every test waits for them or ctest
# hangs on their open pipes.
# The prefix's desktop runs on Wine's null display driver: without a display, Wine's
# desktop process fails to start its X11 driver, every process then waits for it, and
# under load the wait can run out so that CreateWindowEx fails (even for message-only
# windows) and a message loop never hears from its window.
# Usage: test.sh [BUILD_DIR] [ctest options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-windows}
shift || true
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

export WINEPREFIX=$build/wine WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
# The marker names the prefix's recipe; a prefix made by an older recipe is made anew.
recipe=2
if [ "$(cat "$WINEPREFIX/.varnoq-test-prefix" 2>/dev/null)" != "$recipe" ]; then
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  rm -f "$WINEPREFIX/dosdevices/z:"
  echo "$recipe" >"$WINEPREFIX/.varnoq-test-prefix"
fi
wineserver -p
keeper=
trap 'wineserver -k 2>/dev/null || true; [ -z "$keeper" ] || kill "$keeper" 2>/dev/null || true' EXIT
# The desktop process is started here, once, outside ctest's output pipes: started by a
# test's first window it would inherit that test's stderr and hold ctest waiting for the
# end of its output. Wine closes the desktop when no other process uses it, so a keeper
# (a command prompt waiting on an input that never comes) uses it for the whole run.
sleep 86400 | wine cmd.exe >/dev/null 2>&1 &
keeper=$(jobs -p | tail -1)
wine explorer.exe /desktop >/dev/null 2>&1 &
wine cmd /c exit >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 "$@"
