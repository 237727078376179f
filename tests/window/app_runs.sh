# Sourced by the scripts that run the real program over a fixture tree of their own: starts
# and kills it, and reads what its log says of the current run. Gives a temporary folder
# `work` (removed at exit) holding `home`, the program's HOME, and `top`, the folder it walks
# and watches.
#   needs: vorlix (the program)
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

work=$(mktemp -d)
# Permissions given back first: a fixture may hold a folder no one may enter.
trap 'kill_app; chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
home=$work/home top=$work/top
mkdir -p "$home" "$top"

app_pid=""
log_dir() { echo "$home/Library/Application Support/com.vorlix/log"; }
all_logs() { cat "$(log_dir)"/*.log 2>/dev/null; }
# What the program has logged since the last start_app.
run_log() { all_logs | tail -c +$((log_start + 1)); }
seen() { run_log | grep -qF -- "$1"; }

# The screen must take connections before the program asks for one.
wait_for 10 xdpyinfo || fail "the screen $DISPLAY takes no connections"

start_app() {
    log_start=$(all_logs | wc -c)
    HOME=$home VORLIX_TEST_TOP=$top VORLIX_LOG_LEVEL=info "$vorlix" >> "$home/stdout.log" 2>&1 &
    app_pid=$!
}

# SIGKILL, and the process reaped: nothing of it holds the data folder afterwards.
kill_app() {
    [ -n "$app_pid" ] || return 0
    kill -KILL "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
}

# Walk, watcher and content pass done: the watcher started, and a content pass this run
# began has ended.
settled() {
    local log
    log=$(run_log)
    grep -qF "fs watcher started" <<< "$log" || return 1
    grep -qF "启动内容索引处理线程" <<< "$log" || return 0
    grep -qE "内容索引处理完成|队列为空" <<< "$log"
}

# Starts the program and waits until it has settled.
run_to_end() {
    start_app
    if ! wait_for "${1:-60}" settled; then
        run_log | tail -20
        fail "the program never finished indexing"
    fi
}

# VmHWM of the program in kB.
peak_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$app_pid/status"; }
