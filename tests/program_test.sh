#!/usr/bin/env bash
# The real program as a user meets it: started from a folder of its own with prepared list
# files, closed through File > Quit, its list files checked afterwards. Runs under the test
# command's virtual display.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Starts the program, waits for its window and answers with the window's position.
start() {
    "$work/kestrova" & pid=$!
    for _ in $(seq 200); do
        win=$(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.05
    done
    [ -n "${win:-}" ] || fail "no window"
    eval "$(xdotool getwindowgeometry --shell "$win")"
}

# File > Quit with the mouse, tried again while the program is too busy to take the clicks;
# waits until the program has ended.
quit() {
    for _ in $(seq 10); do
        xdotool mousemove --sync $((X + 18)) $((Y + 10)) click 1
        sleep 0.5
        xdotool mousemove --sync $((X + 30)) $((Y + 32)) click 1
        for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -0 "$pid" 2>/dev/null || break
        xdotool key Escape
    done
    ! kill -0 "$pid" 2>/dev/null || fail "the program did not end"
    wait "$pid" || fail "exit code $?"
}

cp "$program" "$work/kestrova"

# First start with neither file: two files of 0 bytes at close.
start
quit
[ -f "$work/sites.txt" ] && [ ! -s "$work/sites.txt" ] || fail "sites.txt not created empty"
[ -f "$work/search.txt" ] && [ ! -s "$work/search.txt" ] || fail "search.txt not created empty"

# Prepared files come back byte for byte, line breaks made CR LF.
printf 'a.example\r\n\r\nb.example\nc\xff\r\n' >"$work/sites.txt"
printf 'Buy now\r\nprice' >"$work/search.txt"
start
quit
[ "$(od -An -c "$work/sites.txt")" = "$(printf 'a.example\r\n\r\nb.example\r\nc\xff\r\n' | od -An -c)" ] || fail "sites.txt changed"
[ "$(od -An -c "$work/search.txt")" = "$(printf 'Buy now\r\nprice\r\n' | od -An -c)" ] || fail "search.txt changed"

# A check run, with a home and a temporary folder of its own and no runtime folder: nothing is
# left in either once the program has ended.
mkdir "$work/home" "$work/tmp"
printf 'data:text/html,<p>price</p>\r\n' >"$work/sites.txt"
export HOME="$work/home" TMPDIR="$work/tmp"
unset XDG_RUNTIME_DIR
start
xdotool mousemove --sync $((X + 52)) $((Y + 310)) click 1  # Start Check
sleep 3
quit
[ -z "$(find "$work/home" "$work/tmp" -mindepth 1 | head -1)" ] ||
    fail "left behind: $(find "$work/home" "$work/tmp" -mindepth 1 | head -5 | tr '\n' ' ')"

# The same, ended by the session (SIGTERM) during a run: nothing left behind either, and the
# list files are not written.
printf 'data:text/html,<p>price</p>\r\n' >"$work/sites.txt"
before="$(od -An -c "$work/search.txt")"
start
xdotool mousemove --sync $((X + 52)) $((Y + 310)) click 1  # Start Check
sleep 3
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
! kill -0 "$pid" 2>/dev/null || fail "the program did not end on SIGTERM"
wait "$pid" || true
[ "$(od -An -c "$work/search.txt")" = "$before" ] || fail "search.txt written on SIGTERM"
[ -z "$(find "$work/home" "$work/tmp" -mindepth 1 | head -1)" ] ||
    fail "left behind after SIGTERM: $(find "$work/home" "$work/tmp" -mindepth 1 | head -5 | tr '\n' ' ')"

echo "1 passed, 0 failed"
