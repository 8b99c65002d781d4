#!/bin/bash
# /p ID on a real X server: the preview plays inside window ID and ends with it; a window that does
# not exist (or none given) ends the preview at once with the reason. Run by ctest with starsail and
# starsail-pack as the arguments.
set -euo pipefail
player=$(readlink -f "$1")
pack=$(readlink -f "$2")
unset QT_QPA_PLATFORM
work=$(mktemp -d /tmp/starsail-preview-XXXXXX)
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(cat "$work/display")
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck source=helpers.sh
. "$(dirname "$0")/helpers.sh"
gone() { ! kill -0 "$1" 2>/dev/null; }

convert -size 320x240 xc:'rgb(220,30,30)' "$work/red.jpg"
"$pack" -o "$work/Sea.scr" --interval 60 --styles 27 "$work/red.jpg" >/dev/null

# A window that does not exist, or no window at all: the preview says so and ends.
for args in "/p 0x7ffffe" "/p"; do
    set +e
    # shellcheck disable=SC2086
    timeout 60 "$player" "$work/Sea.scr" $args >"$work/missing.log" 2>&1
    status=$?
    set -e
    [ $status -eq 1 ] || fail "$args: exit status $status, not 1: $(cat "$work/missing.log")"
    grep -q "没有可以预览的窗口" "$work/missing.log" || fail "$args: no reason given: $(cat "$work/missing.log")"
done

# A host window: the picture appears inside it.
open_window host 300x200+50+50 || fail "the host window did not appear"
host=$WINDOW_PID id=$WINDOW_ID
"$player" "$work/Sea.scr" /p "$id" >"$work/preview.log" 2>&1 &
preview=$!
red() {
    import -window root "$work/shot.png"
    [ "$(convert "$work/shot.png" -format '%[fx:p{200,150}.r>0.75 && p{200,150}.g<0.25 ? 1 : 0]' info:)" = 1 ]
}
within 60 red || fail "the picture is not inside the host window: $(cat "$work/preview.log")"

# The host goes away: the preview ends with it, leaving nothing behind.
kill $host
within 30 gone $preview || fail "the preview outlived its host window"
set +e
wait $preview
status=$?
set -e
[ $status -eq 0 ] || fail "the preview ended with status $status: $(cat "$work/preview.log")"
[ -z "$(ls -A "$XDG_RUNTIME_DIR/starsail" 2>/dev/null)" ] || fail "left behind: $(ls -A "$XDG_RUNTIME_DIR/starsail")"
echo "preview: embedded, ended with its host, refused a missing window"
