#!/usr/bin/env bash
# The environment never brings the built program down: a runtime folder on a full or a read-only
# file system, or one that fills up while the program runs, the folder name kept for the user in
# the temporary folder taken by another user, a temporary folder that is missing. Each time the
# program checks its page in another folder, or says why it cannot and loads nothing; it never
# crashes, leaves no process behind and writes nothing under HOME. Root only (it mounts small
# file systems and gives a folder to another user); on a display of its own.
#   environment_test.sh <kestrova>
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root (mounts, a folder of another user)"; exit 77; }
work="$(mktemp -d)"
bus_pid=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    # The bus and what it started (the accessibility bus) are one process group.
    [ -z "$bus_pid" ] || kill -- "-$bus_pid" 2>/dev/null || true
    for mounted in "$work"/full "$work"/readonly "$work"/filling; do
        mountpoint -q "$mounted" && umount -l "$mounted"
    done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/home" "$work/tmp" "$work/bus" "$work/full" "$work/readonly" "$work/filling"
cp "$1" "$work/"
printf 'data:text/html,<p>price</p>\r\n' >"$work/sites.txt"
printf 'price\r\n' >"$work/search.txt"

# A session bus of the test's own, so that the engine starts its D-Bus proxies; what it starts
# keeps its files in folders of its own.
mkdir "$work/bus/home" "$work/bus/runtime"
HOME="$work/bus/home" XDG_RUNTIME_DIR="$work/bus/runtime" \
    setsid dbus-daemon --session --address="unix:path=$work/bus/socket" --nofork \
    </dev/null >/dev/null 2>&1 &
bus_pid=$!
for _ in $(seq 200); do [ -S "$work/bus/socket" ] && break; sleep 0.05; done

# A file system with no room left; one mounted read-only.
mount -t tmpfs -o size=512k tmpfs "$work/full"
dd if=/dev/zero of="$work/full/filler" bs=64k 2>/dev/null || true
mount -t tmpfs -o size=512k,ro tmpfs "$work/readonly"
mount -t tmpfs -o size=4m tmpfs "$work/filling"

# The kept folder's name taken by another user.
mkdir -p "$work/taken"
mkdir -m 0700 "$work/taken/kestrova-$(id -u)"
chown 12345:12345 "$work/taken/kestrova-$(id -u)"

# shellcheck disable=SC2016
"$(dirname "$0")/own_display.sh" bash -c '
set -euo pipefail
work="$1"
program="$work/kestrova"
source "$2"
export HOME="$work/home"
bus="unix:path=$work/bus/socket"

# Waits up to 20 s for a command to succeed.
wait_for() { for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done; return 1; }
has_web_process() { [ -n "$(web_processes "$1")" ]; }
# The window of a box the program shows beside its main window, if any.
box_of() { xdotool search --all --onlyvisible --pid "$1" --name "^Kestrova$" 2>/dev/null | grep -vx "$2" | head -1; }
has_box() { [ -n "$(box_of "$1" "$2")" ]; }
# The engine'"'"'s processes (and their launchers) still running for a runtime folder of the test.
leftovers() {
    for pid in $(pgrep -x "bwrap|xdg-dbus-proxy|WebKitWebProces|WebKitNetworkPr" || true); do
        { tr "\0" "\n" <"/proc/$pid/environ"; } 2>/dev/null | grep -q "^XDG_RUNTIME_DIR=$work" && echo "$pid"
    done
    true
}

# Sets a variable, or unsets it for "-".
given() { if [ "$2" = - ]; then unset "$1"; else export "$1=$2"; fi; }

# A case: its name, what the user meets ("page": the page is checked; "message": a message and
# no page), the runtime folder, the session bus and the temporary folder ("-": none), and a file
# system to fill once the program runs.
run_case() {
    local name="$1" expect="$2" fill="${6:-}"
    echo "-- $name"
    given XDG_RUNTIME_DIR "$3"
    given DBUS_SESSION_BUS_ADDRESS "$4"
    given TMPDIR "$5"
    start c "$work"
    unset XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS TMPDIR
    [ -z "$fill" ] || dd if=/dev/zero of="$fill/filler" bs=64k 2>/dev/null || true
    start_check "$win_c"
    if [ "$expect" = page ]; then
        wait_for has_web_process "$pid_c" || fail "$name: no page was loaded"
    else
        wait_for has_box "$pid_c" "$win_c" || fail "$name: no message"
        ! has_web_process "$pid_c" || fail "$name: a page was loaded"
        xdotool windowfocus --sync "$(box_of "$pid_c" "$win_c")" key Return
        wait_for eval "! has_box $pid_c $win_c" || fail "$name: the message stayed"
    fi
    kill -0 "$pid_c" 2>/dev/null || fail "$name: the program ended"
    quit "$pid_c" "$win_c"
    wait_for eval "[ -z \"\$(leftovers)\" ]" || fail "$name: left running: $(leftovers | tr "\n" " ")"
    [ -z "$(find "$work/home" -mindepth 1 | head -1)" ] ||
        fail "$name: written under HOME: $(find "$work/home" -mindepth 1 | head -3 | tr "\n" " ")"
}

# The runtime folder cannot take the sandbox files: the run goes on in the folder kept in the
# temporary folder.
run_case "a full runtime folder" page "$work/full" "$bus" "$work/tmp"
[ ! -e "$work/full/.flatpak" ] || fail "sandbox files written into the full folder"
run_case "a read-only runtime folder" page "$work/readonly" "$bus" "$work/tmp"
# Full only once the program runs: Start Check says so and loads nothing.
run_case "a runtime folder filled while the program runs" message "$work/filling" "$bus" - "$work/filling"
# Without a runtime folder: the kept name taken, or the temporary folder missing.
run_case "the kept folder taken by another user" page - - "$work/taken"
[ "$(ls -A "$work/taken")" = "kestrova-$(id -u)" ] ||
    fail "left in the temporary folder: $(ls -A "$work/taken" | tr "\n" " ")"
run_case "a missing temporary folder" page - - "$work/missing"
echo "1 passed, 0 failed"
' bash "$work" "$(cd "$(dirname "$0")" && pwd)/program_steps.sh"
