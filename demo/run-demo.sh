#!/usr/bin/env bash
# The bundled demo (`make demo`, which builds everything first): publishes the demo game
# with varnoq-publish, serves the operator page and the published tree on 127.0.0.1:8470,
# and starts the launcher in a sandbox under build/demo/ (its own home, temporary folder,
# drive D: and registry), which installs the game, lets the page log in and starts it.
# With a display you click through the page; without one it runs under Xvfb, logs in by
# itself and saves a screenshot. Each run publishes a new data build of the game, so a
# second run shows an update that fetches only the changed file.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
bin="$build/bin"
sandbox="$build/demo"
port=${DEMO_PORT:-8470} # another port: a launcher built with that operator origin
origin="http://127.0.0.1:$port"

say() { printf '%s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

for program in varnoq-publish varnoq-downloader; do
    [ -x "$bin/$program" ] || fail "$bin/$program is missing: run 'make demo' (it builds first)"
done
if [ -z "${DISPLAY:-}" ] || [ -n "${DEMO_HEADLESS:-}" ]; then
    headless=1
    command -v xvfb-run >/dev/null || fail "no display and no xvfb-run: install xvfb (make deps)"
else
    headless=
fi

mkdir -p "$sandbox"/{home,tmp,d,registry,launcher,site}
run=$(( $(cat "$sandbox/run-count" 2>/dev/null || echo 0) + 1 ))
echo "$run" >"$sandbox/run-count"
say "== Varnoq demo, run $run (sandbox: $sandbox) =="

# The operator's release key, made on the first run and kept in the sandbox; every
# release is signed with it, and the launcher installs only what it signed.
if [ ! -f "$sandbox/release.pem" ]; then
    "$bin/varnoq-publish" --new-key "$sandbox/release.pem" >"$sandbox/release.pub" 2>/dev/null
fi
release_key=$(cat "$sandbox/release.pub")
[ -n "$release_key" ] || fail "no release key in $sandbox/release.pub; remove $sandbox and run again"

# The operator's side: this run's build of the game, published into the site.
rm -rf "$sandbox/game"
cp -R "$repo/demo/game" "$sandbox/game"
echo "demo build $run" >"$sandbox/game/stepora_Data/Managed/build.txt"
say "-- publishing demo/game (data build $run), signed with the release key $release_key"
"$bin/varnoq-publish" "$sandbox/game" "$sandbox/site" --cdn "$origin/res/" \
    --sign "$sandbox/release.pem" | sed 's/^/   /'

# The player's side: the launcher with its configuration and picture.
cp -f "$bin/varnoq-downloader" "$sandbox/launcher/varnoq-downloader"
if [ -f "$bin/bg.png" ]; then cp -f "$bin/bg.png" "$sandbox/launcher/bg.png"
else cp -f "$repo/res/bg.png" "$sandbox/launcher/bg.png"; fi
page="$origin/index.html"
[ -n "$headless" ] && page="$page?autologin=1"
# The layout numbers match res/bg.png (see res/README.md).
cat >"$sandbox/launcher/config_plok.ini" <<CONFIG
Version=1.0
APPID=101
ExeName=stepora.exe
LoginPage=$origin/index.html
ServerListPage=$page
Path=tovr
ResourceHost=$origin/res/
VersionFileName=version.txt
WebRect=40, 70, 880, 500
WithCloseOffset=0, -40
CloseRect=852, 8, 20, 20
MinimizeRect=824, 8, 20, 20
ShowClose=true
ShowMinimize=true
AllClient=false
ReleaseKey=$release_key
CONFIG

install="$sandbox/d/tovr"
rm -f "$install/received.txt" "$sandbox/proceed" "$sandbox/server.ready" "$sandbox/screenshot.png"

# The web host: page, resource tree under /res/, command addresses.
python3 "$repo/demo/serve.py" --port "$port" --page "$repo/demo/site" --res "$sandbox/site" \
    --log "$sandbox/requests.log" --events "$sandbox/events.log" \
    --proceed-flag "$sandbox/proceed" --ready-file "$sandbox/server.ready" \
    2>"$sandbox/server.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [ -s "$sandbox/server.ready" ] && break
    kill -0 "$server" 2>/dev/null || fail "the web host did not start: $(cat "$sandbox/server.err")"
    sleep 0.1
done
[ -s "$sandbox/server.ready" ] || fail "the web host did not start in time"
say "-- web host on $origin (page: demo/site, resources: $sandbox/site)"

# Everything the launcher and the game touch stays in the sandbox.
export HOME="$sandbox/home" TMP="$sandbox/tmp" VARNOQ_REGISTRY="$sandbox/registry" \
    VARNOQ_DRIVES="D=$sandbox/d:fixed:100G" XDG_CONFIG_HOME="$sandbox/home/.config" \
    XDG_CACHE_HOME="$sandbox/home/.cache" XDG_DATA_HOME="$sandbox/home/.local/share"

status=0
if [ -n "$headless" ]; then
    say "-- no display: running the launcher under Xvfb; the page logs in by itself"
    export VARNOQ_MESSAGEBOX=ok
    xvfb-run -a -s "-screen 0 1280x800x24" \
        "$repo/demo/headless-session.sh" "$sandbox" || status=$?
else
    say "-- starting the launcher: choose a server, log in with any account name"
    (cd "$sandbox/launcher" && ./varnoq-downloader) || status=$?
fi

# The game runs on after the launcher quits; give it a moment to report.
for _ in $(seq 100); do
    [ -f "$install/received.txt" ] && break
    sleep 0.1
done

say ""
say "-- what the launcher fetched from the resource host this run:"
grep ' /res/' "$sandbox/requests.log" | sed 's/^/   /' || say "   (nothing)"
log=$(ls -t "$sandbox"/tmp/tovr_log_*.txt 2>/dev/null | head -1 || true)
authenticated=$( [ -n "$log" ] && grep -o 'release [0-9]* authenticated' "$log" | tail -1 || true)
if [ -n "$authenticated" ]; then
    say "-- the launcher checked the signature with ReleaseKey=$release_key: $authenticated"
else
    say "-- the launcher did not authenticate the release (see ${log:-the log in $sandbox/tmp})"
    [ -n "$headless" ] && [ "$status" -eq 0 ] && status=1
fi
[ -f "$sandbox/screenshot.png" ] && say "-- screenshot: $sandbox/screenshot.png"
if [ -f "$install/received.txt" ]; then
    say "-- the game received:"
    sed 's/^/   /' "$install/received.txt"
else
    say "-- the game was not started (the launcher was closed before logging in?)"
    # Unattended, the page always logs in: no game means the demo failed.
    [ -n "$headless" ] && [ "$status" -eq 0 ] && status=1
fi
say "-- installed game: $install"
if [ "$run" -eq 1 ]; then
    say "Run 'make demo' again: the next data build is published and the launcher fetches"
    say "only the changed file instead of the whole package."
fi
exit "$status"
