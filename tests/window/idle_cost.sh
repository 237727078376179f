#!/bin/bash
# The program with its indexing done and nothing changing: under 1% of one core over 60 s,
# its web processes included.
#   idle_cost.sh VORLIX APP_INDEX_TOOL   (run inside on_xvfb.sh)
set -u
vorlix=$1 tool=$2
. "$(dirname "$0")/app_runs.sh"

"$tool" tree "$top" "$work/manifest" || fail "no fixture tree"
# The program's own timers: the commit loop's pauses and the wait before the content pass.
export VORLIX_TEST_OWN_TIMERS=1
run_to_end 120

# utime + stime in clock ticks (fields 14 and 15, the 12th and 13th after the parenthesised
# name) of the program and of the web processes it started, which run the pages.
cpu_ticks() {
    local pid total=0
    for pid in "$app_pid" $(pgrep -P "$app_pid"); do
        total=$((total + $(sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')))
    done
    echo $total
}
ticks_per_second=$(getconf CLK_TCK)
seconds=60
before=$(cpu_ticks)
started=$(date +%s%N)
sleep $seconds
after=$(cpu_ticks)
ended=$(date +%s%N)
kill -0 "$app_pid" || fail "the program ended while idle"
# Tenths of a per cent of one core over the measured time.
used=$(( (after - before) * 1000 * 1000000000 / ticks_per_second / (ended - started) ))
share=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v ns=$((ended - started)) \
    'BEGIN { printf "%.2f", 100 * t / hz / (ns / 1e9) }')
echo "idle: $((after - before)) ticks in $(( (ended - started) / 1000000 )) ms: $share% of one core"
[ "$used" -lt 10 ] || { run_log | tail -30; fail "the idle program used $share% of one core"; }
echo "ok"
