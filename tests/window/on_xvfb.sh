#!/bin/bash
# Runs a command on a fresh virtual 1920 x 1200 screen with its own session bus. Xvfb picks a
# free display itself (-displayfd), so runs at the same time never share one. -noreset: the
# server would otherwise reset whenever its last client leaves (a probe, a killed program),
# and a program connecting during the reset is refused.
#   on_xvfb.sh COMMAND [ARGS...]
set -u
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3> "$fifo_dir/display" 2> "$fifo_dir/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
display=""
read -r -t 20 display < "$fifo_dir/display"
if [ -z "$display" ]; then
    echo "on_xvfb: the virtual screen did not start"
    cat "$fifo_dir/xvfb.log"
    exit 1
fi
# The web process sandbox cannot start as root; only the tests turn it off.
if [ "$(id -u)" -eq 0 ]; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
DISPLAY=":$display" dbus-run-session -- "$@"
