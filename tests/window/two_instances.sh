#!/bin/bash
# Two launches of the real program on one virtual screen: the second hands over and ends, the
# first's hidden window maps again, and a first launch killed outright leaves nothing that
# stops the next start.
#   two_instances.sh VORLIX CLOSE_WINDOW   (run inside on_xvfb.sh)
set -u
vorlix=$1 close_window=$2
home=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$home"' EXIT
. "$(dirname "$0")/lib.sh"

windows_named_vorlix() { xwininfo -root -tree | grep -c '"Vorlix": '; }

wait_for 10 xdpyinfo || fail "the screen $DISPLAY takes no connections"
HOME=$home "$vorlix" > "$home/first.log" 2>&1 &
pids+=($!)
first=$!
wait_for 20 is_mapped || { cat "$home/first.log"; fail "the first window never mapped"; }
"$close_window" Vorlix || fail "no window to close"
wait_for 10 is_unmapped || fail "a close request did not hide the window"

# The second launch hands over and ends with 0 within the deadline, without a window.
HOME=$home timeout 10 "$vorlix" "vorlix://oauth/callback?code=c&state=s" > "$home/second.log" 2>&1
status=$?
[ $status -eq 0 ] || { cat "$home/second.log"; fail "the second launch ended with $status"; }
wait_for 10 is_mapped || fail "the first window did not map again"
[ "$(windows_named_vorlix)" = 1 ] || fail "$(windows_named_vorlix) windows are named Vorlix"
kill -0 "$first" 2>/dev/null || fail "the first process ended"

# Killed outright, the first leaves its socket and lock file; the next launch starts anyway.
kill -9 "$first"
wait "$first" 2>/dev/null
not_mapped() { ! is_mapped; }
wait_for 10 not_mapped || fail "the killed process's window stayed"
HOME=$home "$vorlix" > "$home/third.log" 2>&1 &
pids+=($!)
third=$!
wait_for 20 is_mapped || { cat "$home/third.log"; fail "the launch after a killed one never mapped"; }
kill -0 "$third" 2>/dev/null || fail "the launch after a killed one ended"
echo "ok"
