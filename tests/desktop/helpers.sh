# Sourced by the desktop tests.
fail() { echo "FAIL: $*"; exit 1; }

# Waits up to $1 seconds (a hang guard, not a timing check) until the command that follows succeeds.
within() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

# Opens an xmessage window named $1 at geometry $2 and waits until it is mapped; sets WINDOW_ID and
# WINDOW_PID. An xmessage that dies before its window shows is started again, up to three times,
# and a failure says what it printed.
open_window() {
    local name=$1 geometry=$2 log try end
    log=$(mktemp)
    for try in 1 2 3; do
        xmessage -geometry "$geometry" -title "$name" -name "$name" "$name" >"$log" 2>&1 &
        WINDOW_PID=$!
        end=$((SECONDS + 30))
        while [ $SECONDS -lt $end ] && kill -0 "$WINDOW_PID" 2>/dev/null; do
            WINDOW_ID=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -1) || true
            if [ -n "$WINDOW_ID" ]; then rm -f "$log"; return 0; fi
            sleep 0.1
        done
        kill "$WINDOW_PID" 2>/dev/null || true
        wait "$WINDOW_PID" 2>/dev/null || true
    done
    echo "the window $name did not appear after $try tries: $(cat "$log")"
    rm -f "$log"
    return 1
}
