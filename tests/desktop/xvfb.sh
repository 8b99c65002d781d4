# Sourced by the desktop checks: start_xvfb SCREEN-ARGUMENTS... starts an Xvfb of our own on a free
# display, exports DISPLAY and sets XVFB_PID. Numbers start high and differ by process, so checks
# running side by side do not race, and a number whose keymap file another user left is skipped.
start_xvfb() {
    local n=$((200 + $$ % 600)) tries=0
    while [ $tries -lt 50 ]; do
        if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ] && { [ ! -e /tmp/server-$n.xkm ] || [ -O /tmp/server-$n.xkm ]; }; then
            Xvfb :$n "$@" -nolisten tcp >"${XVFB_LOG:-/dev/null}" 2>&1 &
            XVFB_PID=$!
            disown $XVFB_PID
            for _ in $(seq 1 600); do
                [ -e /tmp/.X11-unix/X$n ] && { export DISPLAY=:$n; return 0; }
                kill -0 $XVFB_PID 2>/dev/null || break
                sleep 0.1
            done
            kill $XVFB_PID 2>/dev/null || true
        fi
        n=$((n + 1)); tries=$((tries + 1))
    done
    return 1
}
