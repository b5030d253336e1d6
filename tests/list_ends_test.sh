#!/usr/bin/env bash
# The lists as the user left them are kept however the built program ends: the session's
# signals (SIGTERM, SIGHUP), a crash (SIGSEGV), a second program on the same folder ended
# meanwhile, the X server gone. Each program is edited as a user does it, on a display of its
# own, which the last case ends.
#   list_ends_test.sh <kestrova>
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp"
cp "$1" "$work/"

# shellcheck disable=SC2016
env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
    "$(dirname "$0")/own_display.sh" bash -c '
set -euo pipefail
work="$1"
program="$work/kestrova"
source "$2"
export HOME="$work/home" TMPDIR="$work/tmp"
sites="$work/sites.txt"

visible_windows() { xdotool search --all --onlyvisible --pid "$1" 2>/dev/null | wc -l; }

# Types a site into the Settings tab and adds it, as a user does; then opens a menu and closes
# it again, which shows only once the window has taken the click on Add.
add_site() {
    local pid="$1" win="$2"
    click "$win" 337 30
    click "$win" 60 285
    xdotool key ctrl+a 2>/dev/null
    xdotool type "$3" 2>/dev/null
    click "$win" 40 317
    click "$win" 64 11
    for _ in $(seq 200); do [ "$(visible_windows "$pid")" -gt 1 ] && break; sleep 0.05; done
    [ "$(visible_windows "$pid")" -gt 1 ] || fail "the Options menu did not open"
    xdotool key Escape
    for _ in $(seq 200); do [ "$(visible_windows "$pid")" -eq 1 ] && break; sleep 0.05; done
}

# Waits for a program to end; sets status.
ended() {
    for _ in $(seq 400); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    ! kill -0 "$1" 2>/dev/null || fail "the program did not end"
    status=0
    wait "$1" || status=$?
}

holds() {
    [ "$(od -An -c "$sites")" = "$(printf "$1" | od -An -c)" ] ||
        fail "$2: sites.txt holds $(od -An -c "$sites" | tr -s " ")"
}

for end in TERM HUP SEGV; do
    printf "kept.example\r\n" >"$sites"
    start p
    add_site "$pid_p" "$win_p" "$end.example"
    kill -"$end" "$pid_p"
    ended "$pid_p"
    if [ "$end" = SEGV ]; then
        [ "$status" -gt 128 ] || fail "the crash ended the program with status $status"
    fi
    holds "kept.example\r\n$end.example\r\n" "SIG$end"
done
[ ! -e "$work/search.txt" ] || fail "search.txt written though its list never changed"

# Two programs on one folder: the first closes with the site it added, the second ends with
# its own.
printf "kept.example\r\n" >"$sites"
start a "" 0
start b "" 600
add_site "$pid_a" "$win_a" first.example
add_site "$pid_b" "$win_b" second.example
quit "$pid_a" "$win_a"
kill -TERM "$pid_b"
ended "$pid_b"
holds "kept.example\r\nfirst.example\r\nsecond.example\r\n" "two programs"

# Last, as it ends the display: the X server goes.
printf "kept.example\r\n" >"$sites"
start p
add_site "$pid_p" "$win_p" display.example
kill "$(pgrep -P "$PPID" -x Xvfb)"
ended "$pid_p"
holds "kept.example\r\ndisplay.example\r\n" "the X server ended"
[ -z "$(find "$work/home" -mindepth 1 | head -1)" ] || fail "written under HOME"
echo "1 passed, 0 failed"
' bash "$work" "$(cd "$(dirname "$0")" && pwd)/program_steps.sh"
