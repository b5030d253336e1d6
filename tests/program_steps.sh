# What the shell tests of the built program do as a user does it, on the display in DISPLAY:
# start a program and find its window, click in it, start a check, quit through File > Quit,
# and look at the web processes it started. Sourced by the tests; `program` is the program's
# path, fail() reports and ends the test.

fail() { echo "FAIL: $*"; exit 1; }

# Starts the program in its own folder (or in $2) and waits for its window, moved to x = $3:
# sets pid_<name> and win_<name>.
start() {
    local name="$1" folder="${2:-$(dirname "$program")}" x="${3:-100}"
    (cd "$folder" && exec "$program") & local pid=$!
    local win=""
    for _ in $(seq 200); do
        win=$(xdotool search --all --onlyvisible --pid "$pid" --name "^Kestrova$" 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.05
    done
    [ -n "$win" ] || fail "no window"
    xdotool windowmove --sync "$win" "$x" 40
    eval "pid_$name=$pid win_$name=$win"
}

# Clicks at a point of a window's client area.
click() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --sync $((X + $2)) $((Y + $3)) click 1
}

start_check() { click "$1" 52 310; }

# The web processes a program started, through the sandbox's launcher or not.
web_processes() {
    local pending="$1" found="" pid
    while [ -n "$pending" ]; do
        set -- $pending
        pid=$1; shift; pending="$*"
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
            pending="$pending $child"
            [ "$(cat /proc/"$child"/comm 2>/dev/null)" = "WebKitWebProces" ] && found="$found $child"
        done
    done
    echo $found
}

# File > Quit, tried again while the program is too busy to take the clicks; its status is 0.
quit() {
    local pid="$1" win="$2"
    for _ in $(seq 10); do
        click "$win" 18 10 2>/dev/null || true
        sleep 0.5
        click "$win" 30 32 2>/dev/null || true
        for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -0 "$pid" 2>/dev/null || break
        xdotool key Escape
    done
    ! kill -0 "$pid" 2>/dev/null || fail "the program did not end"
    wait "$pid" || fail "exit status $?"
}
