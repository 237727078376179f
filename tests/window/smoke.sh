#!/bin/bash
# The real program on a virtual screen: its window maps centred at 1400 x 1000, shows the page
# colour, starts indexing after its first frame, and a close request hides it while the process
# lives on.
#   smoke.sh VORLIX CLOSE_WINDOW OUTDIR   (run inside on_xvfb.sh)
set -u
vorlix=$1 close_window=$2 out=$3
mkdir -p "$out"
home=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && { kill "$pid"; wait "$pid"; } 2>/dev/null; rm -rf "$home"' EXIT
. "$(dirname "$0")/lib.sh"

# The screen must take connections before the program asks for one.
wait_for 10 xdpyinfo || fail "the screen $DISPLAY takes no connections"
HOME=$home "$vorlix" > "$out/vorlix.log" 2>&1 &
pid=$!

wait_for 20 is_mapped || fail "the window never mapped"
# The tray was built before the window showed, though no tray host runs here.
icon="$home/Library/Application Support/com.vorlix/tray-icon.png"
[ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = 32x32 ] || fail "no 32 x 32 tray icon at $icon"

info=$(xwininfo -name Vorlix)
field() { echo "$info" | sed -n "s/^ *$1: *//p"; }
[ "$(field 'Absolute upper-left X')" = 260 ] || fail "x is $(field 'Absolute upper-left X')"
[ "$(field 'Absolute upper-left Y')" = 100 ] || fail "y is $(field 'Absolute upper-left Y')"
[ "$(field Width)" = 1400 ] || fail "width is $(field Width)"
[ "$(field Height)" = 1000 ] || fail "height is $(field Height)"

# The window shows the page colour once the first frame is drawn: at its right, beside the
# search page's frosted middle column, which tints it.
page_drawn() {
    import -window root "$out/screen.png" 2>/dev/null &&
        [ "$(convert "$out/screen.png" -format '%[hex:p{1600,600}]' info:)" = 2B2E39 ]
}
wait_for 20 page_drawn || fail "the page colour never showed"

# Half a second after the first frame the pages start indexing, which opens the index.
cache="$home/Library/Application Support/com.vorlix/vorlixcachedata"
wait_for 20 test -d "$cache" || fail "indexing never started: no $cache"

"$close_window" Vorlix || fail "no window to close"
wait_for 10 is_unmapped || fail "a close request did not hide the window"
kill -0 "$pid" 2>/dev/null || fail "the process ended on a close request"
echo "ok"
