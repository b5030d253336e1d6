#!/usr/bin/env bash
# In a control group whose memory is limited (a pod, a batch job), kestrova-batch keeps the
# engine within half of the group's limit: a page that allocates without end is stopped at that
# bound, as a failed fetch with its reason, and the task itself lives on and gives every site's
# rows, where the group's own limit would have ended it. Needs root and a memory controller it
# can make a group in (cgroup v1, or v2 with memory delegated to this process's group); skipped
# with the reason otherwise.
#   batch_cgroup_test.sh <kestrova-batch>
set -euo pipefail
program="$1"
skip() { echo "SKIP: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make a control group"

own_v1="$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}:\(.*\)$/\3/p' /proc/self/cgroup)"
own_v2="$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)"
if [ -n "$own_v1" ] && [ -d "/sys/fs/cgroup/memory$own_v1" ]; then
    group="/sys/fs/cgroup/memory${own_v1%/}/kestrova-batch-test-$$"
    limit_file=memory.limit_in_bytes
elif [ -n "$own_v2" ] && [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    group="/sys/fs/cgroup${own_v2%/}/kestrova-batch-test-$$"
    limit_file=memory.max
else
    skip "no memory controller to make a group in"
fi
mkdir "$group" 2>/dev/null || skip "cannot make a group in $(dirname "$group")"
work="$(mktemp -d)"
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    rm -rf "$work"
    rmdir "$group" 2>/dev/null || true
}
trap cleanup EXIT
[ -f "$group/$limit_file" ] || skip "memory is not delegated to $(dirname "$group")"
echo $((2 * 1024 * 1024 * 1024)) >"$group/$limit_file"

printf '%s\r\n' \
    'data:text/html,<script>const keep = []; for (;;) keep.push(new Uint8Array(64 << 20).fill(1));</script>' \
    'data:text/html,<p>still here</p>' >"$work/sites.txt"
printf 'still here\r\n' >"$work/terms.txt"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY sh -c 'echo $$ > "$1/cgroup.procs" && exec "$2" -q --out "$3/rows.tsv" "$3/sites.txt" "$3/terms.txt"' \
    sh "$group" "$program" "$work" || status=$?
fail() { echo "FAIL: $1"; cat "$work/rows.tsv" 2>/dev/null || true; exit 1; }
[ "$status" -eq 0 ] || fail "the task ended with status $status in a group of 2 GiB"
grep -q $'\tUsed more than 1 GiB of memory and was stopped$' "$work/rows.tsv" ||
    fail "the greedy page was not stopped at half the group's limit"
grep -q $'^1\tdata:text/html,<p>still here</p>\tstill here\tFound\tyes\t$' "$work/rows.tsv" ||
    fail "the page after it has no rows"
echo "1 passed, 0 failed"
