#!/usr/bin/env bash
# Runs inside xvfb-run for the demo: starts the launcher, waits until the page reports
# that the update is complete, takes a screenshot, lets the page log in and waits for
# the launcher to start the game and quit.
set -uo pipefail
sandbox=$1
ready_timeout=${DEMO_TIMEOUT:-180}

# Without a window manager nothing keeps the launcher above its background window (a
# desktop's manager does, as the launcher is transient for it): raise it by hand, that
# is every window of the launcher smaller than the largest (the background).
raise_launcher() {
    command -v xdotool >/dev/null || return 0
    local id largest=0 WIDTH HEIGHT
    declare -A areas=()
    for id in $(xdotool search --onlyvisible --pid "$launcher" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        areas[$id]=$((WIDTH * HEIGHT))
        [ "${areas[$id]}" -gt "$largest" ] && largest=${areas[$id]}
    done
    [ "${#areas[@]}" -ge 2 ] || return 1
    for id in "${!areas[@]}"; do
        if [ "${areas[$id]}" -lt "$largest" ] && [ "${areas[$id]}" -gt 100 ]; then
            xdotool windowraise "$id"
        fi
    done
}

cd "$sandbox/launcher" || exit 1
./varnoq-downloader >"$sandbox/launcher.out" 2>&1 &
launcher=$!

raised=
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
    [ -z "$raised" ] && raise_launcher 2>/dev/null && raised=1
    sleep 0.1
    waited=$((waited + 1))
done

raise_launcher
sleep 1 # the page's last drawing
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
