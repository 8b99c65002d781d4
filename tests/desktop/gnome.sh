#!/bin/bash
# GNOME: headless Mutter (Wayland, one virtual monitor) on a private session bus, as an ordinary
# user. Mutter has no Wayland idle protocol, so starsail-idle goes through its IdleMonitor: the
# show starts once the session has been idle for the timeout, not while the session manager says
# idleness is inhibited, ends on a key typed through Mutter's RemoteDesktop, and TERM ends
# starsail-idle with its show. Run by ctest: starsail, starsail-pack and starsail-idle are the
# arguments; the times measured are printed.
set -euo pipefail
here=$(dirname "$0")
[ -n "${STARSAIL_TEST_TRACE:-}" ] && set -x
. "$here/asuser.sh"
for tool in mutter dbus-run-session gdbus; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || { echo "SKIP: no python3-gi"; exit 77; }
if [ -z "${STARSAIL_IN_SESSION:-}" ]; then
    as_test_user "$1" "$2" "$3"
    STARSAIL_IN_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
player=$1 pack=$2 idle=$3
. "$here/helpers.sh"
work=$(mktemp -d /tmp/starsail-gnome-XXXXXX)
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
    kill "${watcher:-}" 2>/dev/null || true
    kill "${keys:-}" "${sm:-}" 2>/dev/null || true
    kill "${mutter:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mutter --headless --virtual-monitor 1024x768 --wayland --no-x11 --wayland-display=starsail-gnome \
    >"$work/mutter.log" 2>&1 &
mutter=$!
monitor() {
    gdbus call --session -d org.gnome.Mutter.IdleMonitor -o /org/gnome/Mutter/IdleMonitor/Core \
        -m org.gnome.Mutter.IdleMonitor.GetIdletime >/dev/null 2>&1
}
within 60 monitor || fail "Mutter's IdleMonitor did not come: $(tail -5 "$work/mutter.log")"
within 30 test -S "$XDG_RUNTIME_DIR/starsail-gnome" || fail "Mutter has no Wayland socket"
export WAYLAND_DISPLAY=starsail-gnome

mkfifo "$work/keys.in" "$work/keys.out" "$work/sm.in" "$work/sm.out"
/usr/bin/python3 "$here/gnome-bus.py" keys <"$work/keys.in" >"$work/keys.out" &
keys=$!
/usr/bin/python3 "$here/gnome-bus.py" session-manager <"$work/sm.in" >"$work/sm.out" &
sm=$!
exec 3>"$work/keys.in" 4<"$work/keys.out" 5>"$work/sm.in" 6<"$work/sm.out"
for fd in 4 6; do
    read -r -t 30 answer <&$fd && [ "$answer" = ready ] || fail "a bus helper: ${answer:-nothing}"
done
ask() {  # $1: the helper's output fd, $2: its input fd, then the command, whose answer must be ok
    local from=$1 to=$2 answer; shift 2
    echo "$*" >&"$to"
    read -r -t 30 answer <&"$from" && [ "$answer" = ok ] || fail "$*: ${answer:-no answer}"
}
say() { if [ "$1" = key ]; then ask 4 3 "$@"; else ask 6 5 "$@"; fi; }

convert -size 320x240 xc:'rgb(220,30,30)' "$work/red.jpg"
"$pack" -o "$work/Sea.scr" --interval 60 --fit up "$work/red.jpg" >/dev/null
player_pid() { pgrep -u "$(id -u)" -f -- "Sea\\.scr /s$"; }
gone() { ! kill -0 "$1" 2>/dev/null; }
key_ends() { say key; within 1 gone "$1"; }

timeout_s=3
say inhibit on
"$idle" --timeout ${timeout_s}s "$work/Sea.scr" >"$work/idle.log" 2>&1 &
watcher=$!
within 30 grep -q "watching org.gnome.Mutter.IdleMonitor" "$work/idle.log" || fail "starsail-idle: $(cat "$work/idle.log")"
say key
# Absence can only be shown by waiting: three timeouts while the session manager inhibits idleness.
sleep $((3 * timeout_s))
! player_pid >/dev/null || fail "the show started while idleness is inhibited"
grep -q "inhibits" "$work/idle.log" || fail "starsail-idle did not say why it waits: $(cat "$work/idle.log")"

say inhibit off
for period in "first idle period" "next idle period"; do
    say key
    t0=$(now_ms)
    within 60 player_pid >/dev/null || fail "no show: $(cat "$work/idle.log")"
    t1=$(now_ms)
    [ $((t1 - t0)) -ge $((timeout_s * 1000 - 200)) ] || fail "the show came $((t1 - t0)) ms after the last key"
    echo "starsail-idle on GNOME ($period): idle timeout to player started $((t1 - t0 - timeout_s * 1000)) ms"
    show=$(player_pid)
    # The show's window takes the keyboard once it is mapped: keys until it ends.
    t0=$(now_ms)
    within 30 key_ends "$show" || fail "a key did not end the show"
    echo "starsail-idle on GNOME: key to show gone $(( $(now_ms) - t0 )) ms"
done

within 60 player_pid >/dev/null || fail "no show in the third idle period"
show=$(player_pid)
kill -TERM "$watcher"
within 10 gone "$watcher" || fail "starsail-idle did not end on TERM"
within 10 gone "$show" || fail "the show outlived starsail-idle"
echo "1 passed, 0 failed"
