#!/bin/bash
# A person's first days with Vorlix, on the real program and a virtual screen: a home folder
# with documents, Chinese names, a hidden and an excluded folder; the first start indexes it
# to the end; names and words of the documents are typed into the search box and the rows
# opened; a file is created, renamed and deleted; the tray's "Quit" ends the program; the next
# start walks nothing again and finds the same rows. A screenshot of each step is left in
# OUTDIR.
#   journey.sh VORLIX JOURNEY_TOOL OUTDIR   (run inside on_xvfb.sh)
set -u
vorlix=$1 tool=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
# Under /var/tmp: the walk of the top-level folders lists /var without descending into it, and
# the busy /tmp, which the other tests write, can be excluded whole.
home=$(mktemp -d /var/tmp/vorlix-journey.XXXXXX)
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
# and every folder of this machine but those that lead to the home folder, so that the walk
# covers this tree and not the whole disk, and the watcher passes over the other tests' files.
exclusions='"node_modules/", "**/.DS_Store", "**/.git/**", "go/pkg/mod/", "**/$RECYCLE.BIN/**",
    "**/Library/Caches/**", "**/.pnpm-store/**", "**/AppData/Local/**", "**/AppData/LocalLow/**",
    "**/AppData/Roaming/**", "**/excluded_stuff"'
for entry in /* /var/* /var/tmp/*; do
    [ -e "$entry" ] || continue
    case "$home" in "$entry"/* | "$entry") continue ;; esac
    exclusions+=", \"$entry\""
done
: > "$opened"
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
    wait_for 30 is_mapped || fail_with_log "the window never mapped (start $run)"
    wait_for 30 box_drawn || fail_with_log "the search box never showed (start $run)"
}

# The search page is ready once its search box is drawn, after the waiting screen.
box_drawn() {
    import -window root -depth 8 "$stubs/probe.miff" 2>/dev/null &&
        [ "$(convert "$stubs/probe.miff" -format '%[hex:p{990,669}]' info:)" = 353945 ]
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

# The window as a person uses it, with xdotool's real key and button events. Positions are
# those of the 1400 x 1000 window centred on the 1920 x 1200 screen.
idle_box=(990 669)
compact_box=(967 127)
local_tab=(446 221)
searched=0
# One screenshot and the few pixels that tell the result area's state: the pager's line under
# a shown list, the line under the tab bar, and the ring of the large magnifier that an empty
# result shows.
look() {
    import -window root -depth 8 "$stubs/screen.miff" 2>/dev/null &&
        read -r pager tabs ring < <(convert "$stubs/screen.miff" \
            -format '%[hex:p{1500,998}] %[hex:p{1500,243}] %[hex:p{985,608}]\n' info:)
}
list_shown() { [ "$pager" = 364153 ]; }
empty_shown() { ! list_shown && [ "$ring" = 626874 ]; }
answered() { look && { list_shown || empty_shown; }; }
tabs_shown() { look && [ "$tabs" = 41434D ]; }

# The search box holds exactly the text: it is copied out with the keys a person uses.
box_holds() {
    printf '' | xclip -selection clipboard
    xdotool key ctrl+a ctrl+c
    wait_for 2 clipboard_is "$1"
}
clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }

# Replaces the search box's text. The window now and then loses a key typed while it is busy.
enter_text() {
    xdotool key ctrl+a
    if [ -z "$(printf '%s' "$1" | tr -d '\40-\176')" ]; then
        xdotool type --delay 20 "$1"
    else
        printf '%s' "$1" | xclip -selection clipboard
        xdotool key ctrl+v
    fi
    box_holds "$1"
}

# Types the text into the search box and presses Enter. Text beyond ASCII is pasted, as an
# input method would enter it: xdotool types a character without a key of its own by
# remapping a key, and the window loses keys while the map changes.
search() {
    local box=("${compact_box[@]}")
    [ $searched -eq 1 ] || box=("${idle_box[@]}")
    searched=1
    xdotool mousemove "${box[@]}" click 1
    enter_text "$1" || enter_text "$1" || enter_text "$1" || return 1
    xdotool key Return
    # The first answer opens the Cloud tab; the local rows are on the next one.
    wait_for 15 tabs_shown || return 1
    xdotool mousemove "${local_tab[@]}" click 1
    wait_for 15 answered
}

# The top of every row of the shown list: rows are separated by one-pixel lines, the last
# of which is the pager's.
row_tops() {
    convert "$stubs/screen.miff" -crop 1x755+1500+244 txt:- | awk -F'[,: ]+' '
        NR == 1 { next }
        NR == 2 { print 244 }
        $0 ~ /#364153/ && $2 + 244 < 997 { print $2 + 245 }'
}

# Clicks the row whose top is at y: the program opens it (a file with its application, a
# folder in the file manager), and the opener records the path.
open_row() {
    local before
    before=$(wc -l < "$opened" 2>/dev/null || echo 0)
    xdotool mousemove 800 $(($1 + 20)) click 1
    wait_for 5 opened_more "$before" || return 1
    tail -n 1 "$opened"
}
opened_more() { [ "$(wc -l < "$opened" 2>/dev/null || echo 0)" -gt "$1" ]; }

# The paths of the shown rows that lie in the home folder, sorted; other rows are entries of
# /var that the walk also lists. A search shows the rows of the last one until its own answer
# comes, so a caller searches again when the rows differ.
rows_in_home() {
    local top path
    if empty_shown; then
        return 0
    fi
    for top in $(row_tops); do
        path=$(open_row "$top") || return 1
        case "$path" in "$home"/*) echo "$path" ;; esac
    done | sort
}

# Searches until the rows in the home folder are the expected ones (one per line, sorted);
# the first search that starts `seconds` from now or later is the last.
expect_rows() {
    local seconds=$1 text=$2 expected=$3 got="" started
    local deadline
    deadline=$(now_ms)
    deadline=$((deadline + seconds * 1000))
    while :; do
        started=$(now_ms)
        search "$text" && got=$(rows_in_home) && [ "$got" = "$expected" ] &&
            echo "\"$text\" shows its rows $(( $(now_ms) - deadline + seconds * 1000 )) ms after it was asked for" &&
            return 0
        [ "$started" -lt $deadline ] || break
    done
    echo "searching \"$text\" showed these rows in the home folder:"
    echo "${got:-(none)}"
    echo "expected:"
    echo "${expected:-(none)}"
    return 1
}

now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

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

# A file-name keyword, then words that only the documents' contents hold; hidden and
# excluded files are never found.
expect_rows 20 kestrel "$(printf '%s\n' "$home/Documents/kestrel_notes.docx" \
    "$home/Documents/kestrel_report.pdf" "$home/notes/plain_kestrel.txt" | sort)" ||
    fail_with_log "the name search shows other rows"
shot name-search
expect_rows 20 zephyrquill "$home/Documents/kestrel_report.pdf" ||
    fail_with_log "the PDF's words are not found"
expect_rows 10 marblefinch "$home/Documents/kestrel_notes.docx" ||
    fail_with_log "the Word document's words are not found"
expect_rows 10 copperlantern "$home/Documents/budget.xlsx" ||
    fail_with_log "the Excel workbook's words are not found"
expect_rows 10 violetharbor "$home/Documents/slides.pptx" ||
    fail_with_log "the PowerPoint deck's words are not found"
shot content-search
expect_rows 10 季度计划 "$home/项目/季度计划.txt" || fail_with_log "the Chinese name is not found"
expect_rows 10 银杏 "$home/项目/季度计划.txt" || fail_with_log "the Chinese words are not found"
shot chinese-search

# The row menu's "open containing folder" opens the folder of the file.
top=$(row_tops | head -n 1)
xdotool mousemove 800 $((top + 20)) click 3
shot row-menu
before=$(wc -l < "$opened")
xdotool mousemove 890 $((top + 20 + 57)) click 1
wait_for 5 opened_more "$before" || fail_with_log "the row menu opened nothing"
[ "$(tail -n 1 "$opened")" = "$home/项目" ] || fail "the row menu opened $(tail -n 1 "$opened")"

# Changes to the tree show in the next searches within the commit interval (3 s once the
# first pass is over) and a second.
echo "fresh field notes" > "$home/notes/ospreywing.txt"
expect_rows 4 ospreywing "$home/notes/ospreywing.txt" || fail_with_log "a new file is not found"
shot created
mv "$home/notes/ospreywing.txt" "$home/notes/heronfeather.txt"
expect_rows 4 heronfeather "$home/notes/heronfeather.txt" ||
    fail_with_log "a renamed file is not found under its new name"
expect_rows 4 ospreywing "" || fail_with_log "a renamed file is still found under its old name"
shot renamed
rm "$home/notes/heronfeather.txt"
expect_rows 4 heronfeather "" || fail_with_log "a deleted file is still found"
shot deleted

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

# The same searches give the same rows.
searched=0
expect_rows 20 kestrel "$(printf '%s\n' "$home/Documents/kestrel_notes.docx" \
    "$home/Documents/kestrel_report.pdf" "$home/notes/plain_kestrel.txt" | sort)" ||
    fail_with_log "after the restart the name search shows other rows"
expect_rows 10 violetharbor "$home/Documents/slides.pptx" ||
    fail_with_log "after the restart the content search shows other rows"
expect_rows 10 heronfeather "" || fail_with_log "after the restart a deleted file is found"
shot same-searches
echo "ok"
