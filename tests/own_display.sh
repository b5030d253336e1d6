#!/usr/bin/env bash
# Runs a command on a virtual display of its own (1280x1024, 24 bits), open to this user only.
# The X server picks the display's number itself: `xvfb-run -a` picks a free one from lock files
# before the server starts, so that two started at once by tests run side by side can pick the
# same one, and one test then finds no display, or another test's.
#   own_display.sh <command> [arguments...]
set -euo pipefail
dir="$(mktemp -d)"
server=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

cookie="$(mcookie)"
touch "$dir/server" "$dir/client"
# The server takes every cookie of its file, whatever display the entry names.
# -noreset: a server resets when its last client leaves, and a program starting in that moment
# (tests start one after another) finds no display.
xauth -q -f "$dir/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
Xvfb -displayfd 3 -auth "$dir/server" -nolisten tcp -noreset -screen 0 1280x1024x24 \
    3>"$dir/number" >"$dir/log" 2>&1 &
server=$!
for _ in $(seq 600); do
    [ -s "$dir/number" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
number="$(tr -d '[:space:]' <"$dir/number")"
[ -n "$number" ] || { echo "FAIL: the virtual display did not start"; cat "$dir/log"; exit 1; }
xauth -q -f "$dir/client" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"

status=0
DISPLAY=":$number" XAUTHORITY="$dir/client" "$@" || status=$?
exit "$status"
