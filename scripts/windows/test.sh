#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (ctest through the cross-compiling emulator).
# The tests get a Wine prefix of their own inside the build folder whose only drive is
# C: (the prefix's own folder): nothing of the host is reachable through a drive letter,
# so an installation folder chosen by drive never lands outside the prefix. Wine's
# services are started once before ctest; otherwise every test waits for them or ctest
# hangs on their open pipes.
# Usage: test.sh [BUILD_DIR] [ctest options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-windows}
shift || true
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

export WINEPREFIX=$build/wine WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.varnoq-test-prefix" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
  rm -f "$WINEPREFIX/dosdevices/z:"
  touch "$WINEPREFIX/.varnoq-test-prefix"
fi
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 "$@"
