#!/usr/bin/env bash
# A screen reader's walk of the built program's accessibility tree over AT-SPI, on an
# accessibility bus of the test's own, while the page being checked runs a script that never
# yields: the walk ends, reaches the window's controls and nothing of the engine's views or
# their web processes. The time it took is printed (for the record, not judged). Needs
# at-spi2-core, python3-gi and gir1.2-atspi-2.0; skipped without them.
#   accessibility_test.sh <kestrova>
set -euo pipefail
/usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null &&
    [ -x /usr/libexec/at-spi-bus-launcher ] ||
    { echo "skipped: needs at-spi2-core, python3-gi and gir1.2-atspi-2.0"; exit 77; }
work="$(mktemp -d)"
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    # The session bus and the accessibility bus it started are one process group.
    [ ! -s "$work/bus/pid" ] || kill -- "-$(cat "$work/bus/pid")" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/home" "$work/runtime" "$work/bus" "$work/bus-home" "$work/bus-runtime" \
    "$work/pages"
cp "$1" "$work/"
# The page asks for /started just before its script stops yielding.
printf '<p>price</p><script>new Image().src = "/started"; for (;;) {}</script>\n' \
    >"$work/pages/hung.html"
printf 'price\r\n' >"$work/search.txt"

# shellcheck disable=SC2016
"$(dirname "$0")/own_display.sh" bash -c '
set -euo pipefail
work="$1"
program="$work/kestrova"
source "$2"
# The page, from a local server whose log tells when its script runs.
(cd "$work/pages" && exec /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1) \
    >"$work/server.log" 2>&1 &
server=$!
trap "kill $server 2>/dev/null || true" EXIT
for _ in $(seq 200); do grep -q "port [0-9]" "$work/server.log" && break; sleep 0.05; done
port="$(sed -n "s/.*port \([0-9]*\).*/\1/p" "$work/server.log" | head -1)"
[ -n "$port" ] || fail "the local server did not start"
printf "http://127.0.0.1:%s/hung.html\r\n" "$port" >"$work/sites.txt"

# A session bus of the test'"'"'s own, which starts the accessibility bus when first asked.
HOME="$work/bus-home" XDG_RUNTIME_DIR="$work/bus-runtime" \
    setsid dbus-daemon --session --address="unix:path=$work/bus/socket" --nofork \
    </dev/null >/dev/null 2>&1 &
echo "$!" >"$work/bus/pid"
for _ in $(seq 200); do [ -S "$work/bus/socket" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus/socket" HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/runtime"

start a "$work"
start_check "$win_a"
# Wait for the page'"'"'s script to be running.
for _ in $(seq 400); do grep -q "GET /started" "$work/server.log" && break; sleep 0.05; done
grep -q "GET /started" "$work/server.log" || fail "the page did not start its script"

/usr/bin/python3 - "$pid_a" <<"WALK" || fail "the walk of the window found what it should not"
import sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

program = int(sys.argv[1])
started = time.monotonic()
application = None
for _ in range(200):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        candidate = desktop.get_child_at_index(i)
        if candidate is not None and candidate.get_process_id() == program:
            application = candidate
    if application is not None:
        break
    time.sleep(0.05)
if application is None:
    sys.exit("the program is not on the accessibility bus")
walk_started = time.monotonic()
reached, foreign, web, unanswered, buttons = 0, 0, 0, 0, set()
pending = [application]
while pending and reached < 20000:
    node = pending.pop()
    reached += 1
    try:
        if node.get_process_id() != program:
            foreign += 1
        role = node.get_role()
        if role in (Atspi.Role.DOCUMENT_WEB, Atspi.Role.EMBEDDED):
            web += 1
        if role == Atspi.Role.PUSH_BUTTON:
            buttons.add(node.get_name())
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                pending.append(child)
    except gi.repository.GLib.Error:
        unanswered += 1  # a question no one answered, after the patience of AT-SPI
print("walk: %d accessibles in %.3f s" % (reached, time.monotonic() - walk_started))
ok = True
if foreign or web or unanswered:
    print("reached %d of another process, %d of web content, %d unanswered"
          % (foreign, web, unanswered))
    ok = False
if "Start Check" not in buttons:
    print("Start Check not reached; buttons: %s" % sorted(buttons))
    ok = False
sys.exit(0 if ok else 1)
WALK
quit "$pid_a" "$win_a"
echo "1 passed, 0 failed"
' bash "$work" "$(cd "$(dirname "$0")" && pwd)/program_steps.sh"
