#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (ctest through the cross-compiling emulator).
# The tests get Wine prefixes of their own inside the build folder whose drives are
# folders of the prefix (C:, and D: in the engine tests' prefix): nothing of the host is
# reachable through a drive letter, so an installation folder chosen by drive never
# lands outside the prefix. Wine's services are started once before ctest; otherwise
# every test waits for them or ctest hangs on their open pipes.
# The prefixes' desktops run on Wine's null display driver: without a display, Wine's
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

export WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
# The marker names the prefix's recipe; a prefix made by an older recipe is made anew.
recipe=2
make_prefix() {
  export WINEPREFIX=$1
  if [ "$(cat "$WINEPREFIX/.varnoq-test-prefix" 2>/dev/null)" != "$recipe" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    rm -f "$WINEPREFIX/dosdevices/z:"
    echo "$recipe" >"$WINEPREFIX/.varnoq-test-prefix"
  fi
}
keepers=()
cleanup() {
  for prefix in "$build/wine" "$build/wine-drive" "$build/wine-robust"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  for keeper in "${keepers[@]}"; do kill "$keeper" 2>/dev/null || true; done
}
trap cleanup EXIT
# The desktop process is started here, once, outside ctest's output pipes: started by a
# test's first window it would inherit that test's stderr and hold ctest waiting for the
# end of its output. Wine closes the desktop when no other process uses it, so a keeper
# (a command prompt waiting on an input that never comes) uses it for the whole run.
start_prefix() {
  export WINEPREFIX=$1
  wineserver -p 2>/dev/null || true  # one may already run
  sleep 86400 | wine cmd.exe >/dev/null 2>&1 &
  keepers+=("$(jobs -p | tail -1)")
  wine explorer.exe /desktop >/dev/null 2>&1 &
  wine cmd /c exit >/dev/null 2>&1
}

# The prefix of most tests: C: only.
make_prefix "$build/wine"
# The engine's tests run in a second prefix that also has a data drive D: (a folder of
# the prefix outside its C:), the drive an installation goes to. Its root holds a mark:
# the tests empty a drive only when it has one. The first prefix stays without D: so
# that the .exe tests install to C:, the system drive, as on a machine with one drive.
data_drive_prefix() {
  make_prefix "$1"
  mkdir -p "$WINEPREFIX/drive_d"
  touch "$WINEPREFIX/drive_d/varnoq-test-drive"
  ln -sfn ../drive_d "$WINEPREFIX/dosdevices/d:"
}
data_drive_prefix "$build/wine-drive"
# The whole update runs against a faulty host and the killed updater runs take minutes
# one after another: a third prefix of the same kind, with a D: of its own, lets them
# run beside the engine's other tests instead of after them.
data_drive_prefix "$build/wine-robust"

start_prefix "$build/wine-drive"
start_prefix "$build/wine-robust"
start_prefix "$build/wine"
# Wine now and then fails to start a program: it ends at once, with no output. The tests
# that failed run once more, by name; a second failure fails the run.
if ! ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 "$@"; then
  echo "test.sh: the failed tests once more:" >&2
  ctest --test-dir "$build" --output-on-failure --timeout 600 --rerun-failed
  echo "test.sh: the tests above failed once under Wine and passed when run again" >&2
fi
