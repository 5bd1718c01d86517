#!/usr/bin/env bash
# Runs inside xvfb-run for the demo: starts the launcher, waits until the page reports
# that the update is complete, takes a screenshot, lets the page log in and waits for
# the launcher to start the game and quit.
set -uo pipefail
sandbox=$1
ready_timeout=${DEMO_TIMEOUT:-180}

cd "$sandbox/launcher" || exit 1
./varnoq-downloader >"$sandbox/launcher.out" 2>&1 &
launcher=$!

waited=0
until grep -q '^ready$' "$sandbox/events.log" 2>/dev/null; do
    if ! kill -0 "$launcher" 2>/dev/null; then
        echo "demo: the launcher ended before the page was ready; its output:" >&2
        sed 's/^/   /' "$sandbox/launcher.out" >&2
        exit 1
    fi
    if [ "$waited" -ge $((ready_timeout * 10)) ]; then
        echo "demo: the page did not report a finished update within ${ready_timeout}s" >&2
        import -window root "$sandbox/screenshot.png" 2>/dev/null
        kill "$launcher" 2>/dev/null
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done

sleep 1 # the page's last progress drawing
if command -v import >/dev/null; then
    import -window root "$sandbox/screenshot.png" || echo "demo: screenshot failed" >&2
else
    echo "demo: no 'import' (imagemagick) for the screenshot" >&2
fi
touch "$sandbox/proceed"

waited=0
while kill -0 "$launcher" 2>/dev/null; do
    if [ "$waited" -ge 600 ]; then
        echo "demo: the launcher did not quit after the login; stopping it" >&2
        kill "$launcher" 2>/dev/null
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done
wait "$launcher"
