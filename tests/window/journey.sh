#!/bin/bash
# A person's first days with Vorlix, on the real program and a virtual screen: a home folder
# with documents, Chinese names, a hidden and an excluded folder; the first start indexes it
# to the end; the tray's "Quit" ends the program; the next start walks nothing again.
# A screenshot of each step is left in OUTDIR.
#   journey.sh VORLIX JOURNEY_TOOL OUTDIR   (run inside on_xvfb.sh)
set -u
vorlix=$1 tool=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
# Under /tmp: the walk of the top-level folders then lists /tmp without descending into it.
home=$(mktemp -d /tmp/vorlix-journey.XXXXXX)
stubs=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && { kill -9 "$pid"; wait "$pid"; } 2>/dev/null; rm -rf "$home" "$stubs"' EXIT
. "$(dirname "$0")/lib.sh"

data="$home/Library/Application Support/com.vorlix"
cache="$data/vorlixcachedata"
opened="$out/opened.txt"
step=0

# A screenshot of the whole screen, numbered in the order of the steps.
shot() {
    step=$((step + 1))
    import -window root "$out/$(printf '%02d' $step)-$1.png" 2>/dev/null
}

fail_with_log() {
    shot failure
    echo "--- program output"
    tail -n 40 "$out/run$run.log"
    fail "$@"
}

# The tree a user's home holds.
mkdir -p "$home/Documents" "$home/notes" "$home/项目" "$home/.hidden" "$home/excluded_stuff"
"$tool" documents "$home/Documents" || fail "the documents were not written"
echo "tealmoth plain words" > "$home/notes/plain_kestrel.txt"
echo "银杏 树叶" > "$home/项目/季度计划.txt"
echo "kestrel hidden" > "$home/.hidden/kestrel_hidden.txt"
echo "kestrel excluded" > "$home/excluded_stuff/kestrel_excluded.txt"

# The settings as the settings page stores them: the default exclusions, the excluded folder,
# and every top-level folder of this machine but /tmp, so that the walk covers this tree and
# not the whole disk.
exclusions='"node_modules/", "**/.DS_Store", "**/.git/**", "go/pkg/mod/", "**/$RECYCLE.BIN/**",
    "**/Library/Caches/**", "**/.pnpm-store/**", "**/AppData/Local/**", "**/AppData/LocalLow/**",
    "**/AppData/Roaming/**", "**/excluded_stuff"'
for entry in /*; do
    case "$home" in "$entry"/* | "$entry") continue ;; esac
    exclusions+=", \"$entry\""
done
mkdir -p "$data"
cat > "$data/preference.json" <<EOF
{
  "theme": 0,
  "lang": "en",
  "exclude_index_path": [$exclusions],
  "ext": {},
  "max_search_results": 100,
  "max_read_content_file_size": 262144,
  "index_file_content": true,
  "server_url": "https://www.vorlix.com"
}
EOF

# The desktop's opener only records what it was asked to open.
cat > "$stubs/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$opened"
EOF
chmod +x "$stubs/xdg-open"

run=0
start() {
    run=$((run + 1))
    HOME=$home PATH="$stubs:$PATH" "$vorlix" > "$out/run$run.log" 2>&1 &
    pid=$!
    wait_for 20 is_mapped || fail_with_log "the window never mapped (start $run)"
    wait_for 20 page_drawn || fail_with_log "the page never showed (start $run)"
}

page_drawn() {
    import -window root "$stubs/probe.png" 2>/dev/null &&
        [ "$(convert "$stubs/probe.png" -format '%[hex:p{960,600}]' info:)" = 2B2E39 ]
}

state() { "$tool" state "$cache/conf" 2>/dev/null; }
# The pass has ended: its time is stored and its progress file, which lives while a pass
# runs, is gone.
indexed() { state | grep -q '^last_index_ts	' && [ ! -e "$cache/walk_progress.json" ]; }

# The watcher follows a folder once the program's inotify descriptor watches its inode.
watches() {
    local inode
    inode=$(printf '%x' "$(stat -c %i "$1")")
    grep -qs "^inotify wd:[0-9a-f]* ino:$inode " /proc/"$pid"/fdinfo/*
}

# The tray's "Quit" as a tray host sends it: a click event on the menu item the program
# exports over the session bus (the status-notifier item's menu).
quit_from_tray() {
    local menu=/org/ayatana/NotificationItem/vorlix/Menu name layout item
    for name in $(gdbus call --session --dest org.freedesktop.DBus \
        --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames |
        grep -o "':[0-9.]*'" | tr -d "'"); do
        [ "$(gdbus call --session --dest org.freedesktop.DBus \
            --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null)" = \
            "(uint32 $pid,)" ] || continue
        layout=$(gdbus call --session --dest "$name" --object-path "$menu" \
            --timeout 5 \
            --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' 2>/dev/null) || continue
        item=$(echo "$layout" | grep -o "<([0-9]*, {[^}]*'label': <'Quit'>" |
            grep -o '^<([0-9]*' | tr -d '<(')
        [ -n "$item" ] || continue
        gdbus call --session --dest "$name" --object-path "$menu" \
            --timeout 5 \
            --method com.canonical.dbusmenu.Event -- "$item" clicked '<0>' 0 >/dev/null 2>&1
        # The program ends before it answers: whether it did is seen in its exit.
        return 0
    done
    return 1
}

exited() { ! kill -0 "$pid" 2>/dev/null || [ "$(ps -o stat= -p "$pid")" = Z ]; }

wait_for 10 xdpyinfo || fail "the screen $DISPLAY takes no connections"

# First start: the window shows, and the pass over the tree runs to its end.
start
shot first-start
wait_for 60 indexed || fail_with_log "the first pass never ended"
first_state=$(state)
echo "$first_state" | grep -qx "walk:stat:$home	1" || fail "the home folder is not marked walked"
echo "$first_state" | grep -q "^walk:stat:/bin	" && fail "an excluded top-level folder was walked"
wait_for 20 watches "$home/notes" || fail_with_log "the watcher does not follow the tree"
shot indexed

# The tray's Quit ends the program with 0.
quit_from_tray || fail_with_log "no Quit item in the tray menu on the session bus"
wait_for 10 exited || fail_with_log "Quit did not end the program"
wait "$pid"
status=$?
pid=""
[ $status -eq 0 ] || fail_with_log "Quit ended the program with $status"

# Second start: once the watcher follows the tree again, the start-up run is over, and it
# walked nothing: the stored state is what the first pass left (a pass would store a new
# time) and no progress file appeared.
start
shot second-start
wait_for 30 watches "$home/notes" || fail_with_log "the watcher does not follow the tree again"
[ ! -e "$cache/walk_progress.json" ] || fail "a walk runs again after the restart"
[ "$(state)" = "$first_state" ] || fail "the restart changed the stored state: $(state)"
shot restarted
echo "ok"
