#!/bin/bash
# Plain X11 (Xvfb, no screen-saver daemon, a private session bus): starsail-idle takes the server's
# idle time, starts the show once the session has been idle for the timeout, serves
# org.freedesktop.ScreenSaver and keeps the show back while an application inhibits it (until it
# gives the inhibition back, or its bus connection goes), and a key ends the show. Run by ctest:
# starsail, starsail-pack and starsail-idle are the arguments; the times measured are printed.
set -euo pipefail
here=$(dirname "$0")
for tool in dbus-run-session xdotool convert import; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || { echo "SKIP: no python3-gi"; exit 77; }
if [ -z "${STARSAIL_IN_SESSION:-}" ]; then
    STARSAIL_IN_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
player=$(readlink -f "$1") pack=$(readlink -f "$2") idle=$(readlink -f "$3")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
work=$(mktemp -d /tmp/starsail-x11-XXXXXX)
. "$here/xvfb.sh"
XVFB_LOG=$work/xvfb.log start_xvfb -screen 0 1024x768x24 || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
cleanup() {
    kill "${watcher:-}" "${holder:-}" 2>/dev/null || true
    kill $XVFB_PID 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
. "$here/helpers.sh"
. "$here/asuser.sh"

convert -size 320x240 xc:'rgb(220,30,30)' "$work/red.jpg"
"$pack" -o "$work/Sea.scr" --interval 60 --fit up "$work/red.jpg" >/dev/null
player_pid() { pgrep -u "$(id -u)" -f -- "$work/Sea\\.scr /s$"; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# Every X client that connects counts as activity on Xvfb: the screen is looked at only while the show runs.
red() { import -window root "$work/shot.png" && color_near "$work/shot.png" 512 384 220 30 30 && color_near "$work/shot.png" 150 10 220 30 30; }
key_ends() { xdotool key shift; within 1 gone "$1"; }
# The show comes, no sooner than the timeout after t0; prints the time from the timeout to the show on screen.
show_comes() {
    local t0=$1 what=$2 t1
    within 60 player_pid >/dev/null || fail "no show $what: $(cat "$work/idle.log")"
    t1=$(now_ms)
    [ $((t1 - t0)) -ge $((timeout_s * 1000 - 200)) ] || fail "the show came $((t1 - t0)) ms after $what"
    within 60 red || fail "the show is not on the screen ($(color_at "$work/shot.png" 512 384))"
    echo "starsail-idle on X11 ($what): idle timeout to show on screen $(( $(now_ms) - t0 - timeout_s * 1000 )) ms"
}
show_ends() {
    local show t0; show=$(player_pid)
    t0=$(now_ms)
    within 30 key_ends "$show" || fail "a key did not end the show"
    echo "starsail-idle on X11: key to show gone $(( $(now_ms) - t0 )) ms"
}

timeout_s=3
"$idle" --timeout ${timeout_s}s "$work/Sea.scr" >"$work/idle.log" 2>&1 &
watcher=$!
within 30 grep -q "watching MIT-SCREEN-SAVER.*org.freedesktop.ScreenSaver served" "$work/idle.log" ||
    fail "starsail-idle: $(cat "$work/idle.log")"
xdotool key shift
show_comes "$(now_ms)" "the last key"
cp "$work/shot.png" "$work/x11-show.png"
if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && cp "$work/x11-show.png" "$SHOTS/"; fi
show_ends

# An inhibitor holds the show back; it counts from the moment the inhibition is given back.
mkfifo "$work/holder.in" "$work/holder.out"
/usr/bin/python3 "$here/inhibit.py" <"$work/holder.in" >"$work/holder.out" &
holder=$!
exec 3>"$work/holder.in" 4<"$work/holder.out"
read -r -t 30 answer <&4 && [ "$answer" = ok ] || fail "Inhibit: ${answer:-no answer}"
# Absence can only be shown by waiting: three timeouts with the inhibitor held.
sleep $((3 * timeout_s))
! player_pid >/dev/null || fail "the show started while an application inhibits it"
echo release >&3
read -r -t 30 answer <&4 && [ "$answer" = ok ] || fail "UnInhibit: ${answer:-no answer}"
show_comes "$(now_ms)" "UnInhibit"
show_ends

# An inhibitor whose bus connection goes (it ended or crashed) holds nothing any more.
exec 3>&- 4<&-
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
/usr/bin/python3 "$here/inhibit.py" <"$work/holder.in" >"$work/holder.out" &
holder=$!
exec 3>"$work/holder.in" 4<"$work/holder.out"
read -r -t 30 answer <&4 && [ "$answer" = ok ] || fail "Inhibit: ${answer:-no answer}"
sleep $((2 * timeout_s))
! player_pid >/dev/null || fail "the show started while an application inhibits it"
exec 3>&-
wait "$holder" 2>/dev/null || true
show_comes "$(now_ms)" "the inhibitor's end"
show_ends
echo "1 passed, 0 failed"
