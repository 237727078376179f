#!/bin/bash
# The program killed with SIGKILL at random moments of its walk and of its content pass, and
# started again each time over the same data folder: afterwards every entry of the tree is
# recorded exactly once and found by its name, every file by its word, the content queue is
# empty and the index passes its own checks. A data folder whose indexing is complete is
# checked and a new one begun.
#   crash_rounds.sh VORLIX APP_INDEX_TOOL ROUNDS [SEED]   (run inside on_xvfb.sh)
set -u
vorlix=$1 tool=$2 rounds=$3 seed=${4:-$(( $(date +%s) % 100000 ))}
. "$(dirname "$0")/app_runs.sh"
echo "seed $seed, $rounds rounds"
RANDOM=$seed

"$tool" tree "$top" "$work/manifest" || fail "no fixture tree"

folders=0
new_home() {
    folders=$((folders + 1))
    home=$work/home$folders
    mkdir -p "$home"
}

# After a run that settled.
check_home() {
    if ! HOME=$home "$tool" check "$work/manifest"; then
        tail -40 "$(log_dir)"/*.log
        fail "data folder $folders"
    fi
    echo "data folder $folders checked (${SECONDS}s)"
}

new_home
walk_kills=0 content_kills=0
for ((round = 1; round <= rounds; round++)); do
    start_app
    # Half the rounds aim at the walk, half at the content pass; a run without a walk is
    # killed in its content pass, and one with neither has settled.
    walk="start travel" content="开始从队列中处理内容索引"
    aim=$((RANDOM % 2)) delay=$((RANDOM % 1000))
    wait_for 60 eval 'seen "$walk" || seen "$content" || settled' ||
        fail "round $round: the program never began indexing"
    if ((aim == 0)) && seen "$walk"; then
        # The walk of this tree takes a few hundred milliseconds.
        delay=$((delay * 2 / 5))
    else
        wait_for 60 eval 'seen "$content" || settled' || fail "round $round: no content pass"
    fi
    if seen "$walk" || seen "$content"; then
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        if seen "$content"; then
            content_kills=$((content_kills + 1))
        else
            walk_kills=$((walk_kills + 1))
        fi
        kill_app
        continue
    fi
    # Nothing left to kill: this data folder is complete.
    kill_app
    echo "round $round (${SECONDS}s): data folder $folders complete"
    check_home
    new_home
done
run_to_end
kill_app
check_home
echo "ok: $walk_kills kills in walks, $content_kills in content passes, $folders data folders"
