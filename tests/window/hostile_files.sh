#!/bin/bash
# The program over a folder of files that try to hang, exhaust or crash a reader: zip bombs in
# each method, truncated and encrypted PDFs, malformed OOXML, a FIFO and a link to /dev/zero
# named as text, a name that is not UTF-8, a 2,000-deep folder chain, a folder without read
# permission and a 10 MB line of text. The walk and the content pass finish, the peak memory
# stays under 500 MB, every other file is recorded and read, and each file passed over leaves
# one Warn line (a PDF its two).
#   hostile_files.sh VORLIX APP_INDEX_TOOL   (run inside on_xvfb.sh)
set -u
vorlix=$1 tool=$2
. "$(dirname "$0")/app_runs.sh"

# Above the 10 MB line, so that it is read, not passed over for its size.
HOME=$home "$tool" settings $((16 << 20)) || fail "no settings"
"$tool" hostile "$top" "$work/manifest" || fail "no fixture tree"

run_to_end 120
peak=$(peak_kb)
kill_app
echo "peak resident memory: $peak kB"
[ "$peak" -lt $((500 << 10)) ] || fail "peak resident memory $peak kB"

# The watcher's line about a folder it cannot watch is not about reading it.
warns=$(all_logs | grep -F " - WARN - " | grep -vF " - vorlix::platform::fs_watch - ")
status=0
while IFS=$'\t' read -r kind path; do
    [ "$kind" = skipped ] || continue
    # A PDF the extractor rejects is reported in two lines: its message, then its
    # diagnostic form.
    expected=1
    [[ "$path" == *.pdf ]] && expected=2
    n=$(grep -cF -- "$path" <<< "$warns")
    [ "$n" = $expected ] || { echo "FAIL: $n Warn lines name $path"; status=1; }
done < "$work/manifest"
n=$(grep -cF "跳过非 UTF-8 路径: $top/hostile/caf"$'\xEF\xBF\xBD'"-latin1.txt" <<< "$warns")
[ "$n" = 1 ] || { echo "FAIL: $n Warn lines for the name that is not UTF-8"; status=1; }
[ $status = 0 ] || { echo "$warns"; exit 1; }

HOME=$home "$tool" check "$work/manifest" || fail "what the program left"
echo "ok"
