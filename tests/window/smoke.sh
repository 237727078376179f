#!/bin/bash
# The real program on a virtual screen: its window maps centred at 1400 x 1000, shows the page
# colour, and a close request hides it while the process lives on.
#   smoke.sh VORLIX CLOSE_WINDOW OUTDIR   (run inside on_xvfb.sh)
set -u
vorlix=$1 close_window=$2 out=$3
mkdir -p "$out"
home=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && { kill "$pid"; wait "$pid"; } 2>/dev/null; rm -rf "$home"' EXIT
# The web process sandbox cannot start as root; only the tests turn it off.
if [ "$(id -u)" -eq 0 ]; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
fail() { echo "FAIL: $*"; exit 1; }

# Polls `check` every 50 ms for at most `seconds`.
wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# The screen must take connections before the program asks for one.
wait_for 10 xdpyinfo || fail "the screen $DISPLAY takes no connections"
HOME=$home "$vorlix" > "$out/vorlix.log" 2>&1 &
pid=$!

map_state() { xwininfo -name Vorlix 2>/dev/null | sed -n 's/^ *Map State: //p'; }
is_mapped() { [ "$(map_state)" = IsViewable ]; }
is_unmapped() { [ "$(map_state)" = IsUnMapped ]; }
wait_for 20 is_mapped || fail "the window never mapped"

info=$(xwininfo -name Vorlix)
field() { echo "$info" | sed -n "s/^ *$1: *//p"; }
[ "$(field 'Absolute upper-left X')" = 260 ] || fail "x is $(field 'Absolute upper-left X')"
[ "$(field 'Absolute upper-left Y')" = 100 ] || fail "y is $(field 'Absolute upper-left Y')"
[ "$(field Width)" = 1400 ] || fail "width is $(field Width)"
[ "$(field Height)" = 1000 ] || fail "height is $(field Height)"

# The window's middle shows the page colour once the first frame is drawn.
page_drawn() {
    import -window root "$out/screen.png" 2>/dev/null &&
        [ "$(convert "$out/screen.png" -format '%[hex:p{960,600}]' info:)" = 2B2E39 ]
}
wait_for 20 page_drawn || fail "the page colour never showed"

"$close_window" Vorlix || fail "no window to close"
wait_for 10 is_unmapped || fail "a close request did not hide the window"
kill -0 "$pid" 2>/dev/null || fail "the process ended on a close request"
echo "ok"
