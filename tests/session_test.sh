#!/usr/bin/env bash
# The built program in a session without a runtime folder or a session bus (ssh without a login
# manager, su, a container, a CI job), on a display of its own where D-Bus would start a
# session bus that outlives each program: three programs one after another and two at once
# each check a page and quit with status 0, no bus is started, nothing is written under HOME,
# and the next start removes what a killed program left. Needs dbus-x11 (scripts/install-deps
# installs it), without which D-Bus could start no bus anyway.
#   session_test.sh <kestrova>
set -euo pipefail
command -v dbus-launch >/dev/null || { echo "FAIL: dbus-launch (dbus-x11) is not installed"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp"
cp "$1" "$work/"
printf 'data:text/html,<p>price</p>\r\n' >"$work/sites.txt"
printf 'price\r\n' >"$work/search.txt"

# shellcheck disable=SC2016
env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
    "$(dirname "$0")/own_display.sh" bash -c '
set -euo pipefail
work="$1"
program="$work/kestrova"
source "$2"
export HOME="$work/home" TMPDIR="$work/tmp"
kept="$work/tmp/kestrova-$(id -u)"
# Waits up to 20 s for a program to have started a web process.
loads_a_page() {
    for _ in $(seq 400); do [ -n "$(web_processes "$1")" ] && return 0; sleep 0.05; done
    fail "program $1 loaded no page"
}

# Three in a row.
for n in 1 2 3; do
    start $n
    eval "start_check \$win_$n"
    eval "loads_a_page \$pid_$n"
    eval "quit \$pid_$n \$win_$n"
done
[ ! -e "$kept/at-spi" ] || fail "a session bus was started for the display"

# Two at once on the same display.
start a "" 0
start b "" 600
start_check "$win_a"
start_check "$win_b"
loads_a_page "$pid_a"
loads_a_page "$pid_b"
quit "$pid_a" "$win_a"
quit "$pid_b" "$win_b"

# A program killed during its run leaves its sandbox folder; the next start removes it.
start k
start_check "$win_k"
loads_a_page "$pid_k"
kill -KILL "$pid_k"
wait "$pid_k" 2>/dev/null || true
[ -n "$(ls "$kept/.flatpak" 2>/dev/null)" ] || fail "the killed program left nothing to remove"
start n
[ -z "$(ls "$kept/.flatpak" 2>/dev/null)" ] || fail "left by the killed program: $(ls "$kept/.flatpak")"
quit "$pid_n" "$win_n"

# Nothing under HOME (where D-Bus would have noted a bus it started); in the temporary folder
# only the folder kept for the user, with nothing of a program in it.
[ -z "$(find "$work/home" -mindepth 1 | head -1)" ] || fail "written under HOME: $(find "$work/home" -mindepth 1 | head -5 | tr "\n" " ")"
[ "$(ls -A "$work/tmp")" = "kestrova-$(id -u)" ] || fail "left in the temporary folder: $(ls -A "$work/tmp" | tr "\n" " ")"
[ "$(ls -A "$kept" | tr "\n" " ")" = ".flatpak bus " ] || fail "left in $kept: $(ls -A "$kept" | tr "\n" " ")"
echo "1 passed, 0 failed"
' bash "$work" "$(cd "$(dirname "$0")" && pwd)/program_steps.sh"
