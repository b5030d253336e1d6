#!/usr/bin/env bash
# Run as root, the program keeps web processes from root's powers without running anything
# another user could change or steer: not with a temporary folder whose name holds shell code,
# nor with one that other users may write. On a display of its own; skipped for an ordinary
# user.
#   root_test.sh <kestrova>
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/"
printf 'data:text/html,<p>price</p>\r\n' >"$work/sites.txt"
printf 'price\r\n' >"$work/search.txt"

# shellcheck disable=SC2016
"$(dirname "$0")/own_display.sh" bash -c '
set -euo pipefail
work="$1"
program="$work/kestrova"
source "$2"
capabilities() { sed -n "s/^CapEff:\t//p" /proc/"$1"/status; }
# Waits up to 20 s for a program to have started a web process.
loads_a_page() {
    for _ in $(seq 400); do [ -n "$(web_processes "$1")" ] && return 0; sleep 0.05; done
    fail "no page was loaded"
}
# Every web process of a program holds no capability.
powerless() {
    local pids
    pids="$(web_processes "$1")"
    [ -n "$pids" ] || fail "no page was loaded"
    for pid in $pids; do
        [ "$(capabilities "$pid")" = 0000000000000000 ] || fail "web process $pid holds $(capabilities "$pid")"
    done
}

# A temporary folder whose name is shell code: it is never run (the program starts in $work).
quoted="$work/q'"'"'\$(id>INJECTED)'"'"'q"
mkdir -m 0700 "$quoted"
TMPDIR="$quoted" start q
start_check "$win_q"
loads_a_page "$pid_q"
powerless "$pid_q"
quit "$pid_q" "$win_q"
[ -d "$quoted/kestrova-0" ] || fail "the temporary folder was not used"
[ ! -e "$work/INJECTED" ] || fail "a folder name ran as shell code"

# A temporary folder anyone may write (no sticky bit): another user could swap what the
# program makes there between its making and its use, so nothing is made there.
mkdir -m 0777 "$work/open"
TMPDIR="$work/open" start o
start_check "$win_o"
loads_a_page "$pid_o"
powerless "$pid_o"
[ -z "$(ls -A "$work/open")" ] || fail "made in a folder others may write: $(ls -A "$work/open")"
quit "$pid_o" "$win_o"

echo "1 passed, 0 failed"
' bash "$work" "$(cd "$(dirname "$0")" && pwd)/program_steps.sh"
