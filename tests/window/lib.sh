# Sourced by the scripts that drive the real program on a virtual screen.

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

map_state() { xwininfo -name Vorlix 2>/dev/null | sed -n 's/^ *Map State: //p'; }
is_mapped() { [ "$(map_state)" = IsViewable ]; }
is_unmapped() { [ "$(map_state)" = IsUnMapped ]; }
