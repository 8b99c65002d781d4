#!/bin/bash
# Headless sway with two outputs, as an ordinary user: `/s` under Qt's Wayland platform and under
# XWayland shows the picture on output 1 and black on output 2, and a key ends it; starsail-idle
# starts the show once the session has been idle for its timeout (not before), again after the
# next idle period, not while a window holds an idle inhibitor, and TERM ends it with its show.
# Run by ctest: starsail, starsail-pack and starsail-idle are the arguments. SHOTS=DIR keeps the
# screenshots; the times measured are printed.
set -euo pipefail
here=$(dirname "$0")
[ -n "${STARSAIL_TEST_TRACE:-}" ] && set -x
. "$here/asuser.sh"
for tool in sway swaymsg grim wtype convert; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
as_test_user "$1" "$2" "$3"
player=$1 pack=$2 idle=$3
. "$here/helpers.sh"
work=$(mktemp -d /tmp/starsail-sway-XXXXXX)
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK QT_QPA_PLATFORM
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run SDL_AUDIODRIVER=dummy
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
# Under the sanitizers: Qt's Wayland platform leaves blocks of libwayland-client and of an EGL
# driver it has unloaded (no name to suppress) at exit. Every other test checks the player's leaks.
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    kill "${sway:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x720 position 0 0
output HEADLESS-2 resolution 1024x768 position 1280 0
CONF
sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway=$!
socket() { ls "$XDG_RUNTIME_DIR" | grep -E '^wayland-[0-9]+$' | head -1; }
has_socket() { [ -n "$(socket)" ]; }
within 60 has_socket || fail "sway did not start: $(tail -5 "$work/sway.log")"
export WAYLAND_DISPLAY=$(socket)
export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
within 30 swaymsg -t get_outputs >/dev/null 2>&1 || fail "sway does not answer"
swaymsg create_output >/dev/null
outputs() { [ "$(swaymsg -t get_outputs | grep -c '"name": "HEADLESS-')" = 2 ]; }
within 30 outputs || fail "no second output: $(swaymsg -t get_outputs)"

convert -size 320x240 xc:'rgb(220,30,30)' "$work/red.jpg"
"$pack" -o "$work/Sea.scr" --interval 60 --fit up "$work/red.jpg" >/dev/null

# The red picture on output 1 (middle and both sides), black on all of output 2.
shot() { grim -o "HEADLESS-$1" "$work/out$1.png" 2>/dev/null; }
# (The picture, fitted, spans x 160 to 1119 of output 1 once its transition is over.)
picture_on_1() {
    shot 1 && color_near "$work/out1.png" 640 360 220 30 30 && color_near "$work/out1.png" 170 10 220 30 30 &&
        color_near "$work/out1.png" 1110 710 220 30 30 && color_near "$work/out1.png" 20 20 0 0 0
}
black_on_2() {
    shot 2 && color_near "$work/out2.png" 5 5 0 0 0 && color_near "$work/out2.png" 512 384 0 0 0 &&
        color_near "$work/out2.png" 1018 762 0 0 0
}
shown() { picture_on_1 && black_on_2; }
covered_3() { shot 3 && color_near "$work/out3.png" 100 100 0 0 0 && color_near "$work/out3.png" 1900 1060 0 0 0; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# Keys until the show ends: the compositor hands a new virtual keyboard to the window a moment after
# it appears. On a loaded machine sway 1.7 has now and then left the keyboard with no window of
# the show, so the show is given it first.
key_ends() {
    swaymsg "[pid=$1] focus" >/dev/null 2>&1 || true
    wtype -s 100 -k Shift_L 2>/dev/null || true
    within 1 gone "$1"
}

# What a player that did not end is doing.
stuck() {
    echo "state $(grep State /proc/$1/status 2>/dev/null) threads $(ls /proc/$1/task 2>/dev/null | wc -l)"
    command -v gdb >/dev/null && gdb -p "$1" -batch -ex "thread 1" -ex "bt 25" 2>/dev/null | grep -E "^#" | cut -c1-200
}
windows() { swaymsg -t get_tree | grep -E '"(app_id|pid|focused|fullscreen_mode)"' | tr -d ' \n'; }
play() {  # $1: the Qt platform, $2: the name of the screenshots
    local platform=$1 name=$2 show t0
    QT_QPA_PLATFORM=$platform "$player" "$work/Sea.scr" /s >"$work/$name.log" 2>&1 &
    show=$!
    pids+=("$show")
    within 60 shown || fail "$name: output 1 $(color_at "$work/out1.png" 640 360), output 2 $(color_at "$work/out2.png" 512 384) $(cat "$work/$name.log")"
    cp "$work/out1.png" "$TEST_OUT/$name-output1.png"
    cp "$work/out2.png" "$TEST_OUT/$name-output2.png"
    if [ "$name" = wayland ]; then
        # An output plugged in during the show is covered too (sway 1.7 cannot unplug one again).
        swaymsg create_output >/dev/null
        within 30 covered_3 || fail "the new output is not covered ($(color_at "$work/out3.png" 100 100))"
    fi
    t0=$(now_ms)
    within 30 key_ends "$show" || fail "$name: a key did not end the show: $(windows) $(stuck "$show")"
    echo "$name: key to show gone $(( $(now_ms) - t0 )) ms"
    wait "$show" || fail "$name: the show ended with status $?: $(cat "$work/$name.log")"
}
play wayland wayland
if command -v Xwayland >/dev/null; then
    swaymsg exec "echo \$DISPLAY > $work/display" >/dev/null
    within 30 test -s "$work/display" || fail "sway has no XWayland display"
    DISPLAY=$(cat "$work/display") play xcb xwayland
else
    echo "XWayland is not installed: its part was not run"
fi

# starsail-idle, on org_kde_kwin_idle (sway 1.7) or ext-idle-notify-v1 (later ones).
timeout_s=4
"$idle" --timeout ${timeout_s}s "$work/Sea.scr" >"$work/idle.log" 2>&1 &
watcher=$!
pids+=("$watcher")
within 30 grep -q "watching" "$work/idle.log" || fail "starsail-idle: $(cat "$work/idle.log")"
"$idle" --timeout ${timeout_s}s "$work/Sea.scr" >"$work/second.log" 2>&1 || fail "a second starsail-idle failed"
grep -q "already running" "$work/second.log" || fail "a second starsail-idle did not say so: $(cat "$work/second.log")"
player_pid() { pgrep -u "$(id -u)" -f -- "Sea\.scr /s$"; }  # the show, not the settings window
idle_start() {  # the show comes once the timeout has passed since the last key, never before
    local t0 t1
    wtype -k Shift_L
    t0=$(now_ms)
    within 60 shown || fail "starsail-idle started no show: $(cat "$work/idle.log")"
    t1=$(now_ms)
    [ $((t1 - t0)) -ge $((timeout_s * 1000 - 200)) ] || fail "the show came $((t1 - t0)) ms after the last key"
    echo "starsail-idle ($1): idle timeout to show on screen $((t1 - t0 - timeout_s * 1000)) ms"
}
show_ends() {
    local p t0; p=$(player_pid) || fail "no player"
    t0=$(now_ms)
    within 30 key_ends "$p" || fail "a key did not end the idle show: $(windows) $(tail -5 "$work/idle.log")"
    echo "starsail-idle: key to show gone $(( $(now_ms) - t0 )) ms"
}
idle_start "first idle period"
show_ends
idle_start "next idle period"

# A window that holds an idle inhibitor keeps the show back; once it has gone the show comes again.
# It opens while the show plays, so the inhibitor is in place before the next idle period begins.
QT_QPA_PLATFORM=wayland "$player" "$work/Sea.scr" /c >"$work/settings.log" 2>&1 &
dialog=$!
pids+=("$dialog")
mapped() { swaymsg -t get_tree | grep -q '"name": "设置"'; }
within 60 mapped || fail "the settings window did not appear: $(cat "$work/settings.log")"
inhibit() { swaymsg '[title="^设置$"] inhibit_idle open' >/dev/null 2>&1; swaymsg -t get_tree | grep -q '"inhibit_idle": true'; }
within 30 inhibit || fail "sway took no inhibitor: $(swaymsg '[title="^设置$"] inhibit_idle open')"
show_ends
# Absence can only be shown by waiting: three timeouts with the inhibitor held.
sleep $((3 * timeout_s))
! player_pid >/dev/null || fail "the show started while a window inhibits idleness"
kill "$dialog"
wait "$dialog" 2>/dev/null || true
# (sway 1.7 starts its idle timers again at the next input, not when the inhibitor goes.)
idle_start "after the inhibitor"

# TERM ends starsail-idle and the show it started.
show=$(player_pid)
kill -TERM "$watcher"
within 10 gone "$watcher" || fail "starsail-idle did not end on TERM"
within 10 gone "$show" || fail "the show outlived starsail-idle"
echo "1 passed, 0 failed"
