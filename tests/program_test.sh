#!/usr/bin/env bash
# The real program as a user meets it: started from a folder of its own with prepared list
# files, closed through File > Quit, its list files checked afterwards. Runs under the test
# command's virtual display.
#   program_test.sh <kestrova>
set -euo pipefail
work="$(mktemp -d)"
trap 'kill "${pid_p:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$1" "$work/"
program="$work/kestrova"
source "$(dirname "$0")/program_steps.sh"

# First start with neither file: two files of 0 bytes at close.
start p
quit "$pid_p" "$win_p"
[ -f "$work/sites.txt" ] && [ ! -s "$work/sites.txt" ] || fail "sites.txt not created empty"
[ -f "$work/search.txt" ] && [ ! -s "$work/search.txt" ] || fail "search.txt not created empty"

# Prepared files come back byte for byte, line breaks made CR LF.
printf 'a.example\r\n\r\nb.example\nc\xff\r\n' >"$work/sites.txt"
printf 'Buy now\r\nprice' >"$work/search.txt"
start p
quit "$pid_p" "$win_p"
[ "$(od -An -c "$work/sites.txt")" = "$(printf 'a.example\r\n\r\nb.example\r\nc\xff\r\n' | od -An -c)" ] || fail "sites.txt changed"
[ "$(od -An -c "$work/search.txt")" = "$(printf 'Buy now\r\nprice\r\n' | od -An -c)" ] || fail "search.txt changed"

# A check run, with a home and a temporary folder of its own and no runtime folder: nothing is
# left in the home folder, and in the temporary folder only the folder kept for the user,
# without anything of this program's.
mkdir "$work/home" "$work/tmp"
printf 'data:text/html,<p>price</p>\r\n' >"$work/sites.txt"
export HOME="$work/home" TMPDIR="$work/tmp"
unset XDG_RUNTIME_DIR
kept="$work/tmp/kestrova-$(id -u)"
left_behind() {
    find "$work/home" "$work/tmp" -mindepth 1 -not -path "$kept" -not -path "$kept/bus" \
        -not -path "$kept/.flatpak" | head -5 | tr '\n' ' '
}
start p
start_check "$win_p"
sleep 3
quit "$pid_p" "$win_p"
[ -z "$(left_behind)" ] || fail "left behind: $(left_behind)"

# The same, ended by the session (SIGTERM) during a run: nothing left behind either, and the
# list files are not written.
printf 'data:text/html,<p>price</p>\r\n' >"$work/sites.txt"
before="$(od -An -c "$work/search.txt")"
start p
start_check "$win_p"
sleep 3
kill -TERM "$pid_p"
for _ in $(seq 100); do kill -0 "$pid_p" 2>/dev/null || break; sleep 0.05; done
! kill -0 "$pid_p" 2>/dev/null || fail "the program did not end on SIGTERM"
wait "$pid_p" || true
[ "$(od -An -c "$work/search.txt")" = "$before" ] || fail "search.txt written on SIGTERM"
[ -z "$(left_behind)" ] || fail "left behind after SIGTERM: $(left_behind)"

echo "1 passed, 0 failed"
