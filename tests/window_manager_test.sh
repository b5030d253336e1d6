#!/usr/bin/env bash
# The tests that need a window manager, on a virtual display of their own with openbox on it
# (the shared display has none, and a window manager there would change what other tests see).
#   window_manager_test.sh <ui_tests> <GoogleTest filter>
set -euo pipefail
tests="$1"
filter="$2"
# shellcheck disable=SC2016
exec "$(dirname "$0")/own_display.sh" bash -c '
    set -euo pipefail
    openbox --sm-disable --config-file /dev/null >/dev/null 2>&1 & wm=$!
    trap "kill $wm 2>/dev/null || true" EXIT
    for _ in $(seq 600); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.05; done
    xdotool get_num_desktops >/dev/null 2>&1 || { echo "FAIL: no window manager"; exit 1; }
    output=$("$0" --gtest_filter="$1" 2>&1) || { echo "$output"; exit 1; }
    echo "$output" | grep -E "^\[ +(OK|SKIPPED|FAILED|PASSED) +\]"
    ! echo "$output" | grep -q "^\[  SKIPPED \]" || { echo "FAIL: skipped"; exit 1; }
' "$tests" "$filter"
