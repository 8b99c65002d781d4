#!/bin/bash
# /s on two monitors (two Xvfb screens, which Qt reports as two screens): the show on the primary
# one, the other covered by a black window of its size; a pointer movement on that one ends the
# show. Run by ctest with starsail and starsail-pack as the arguments. SHOTS=DIR keeps the shot.
set -euo pipefail
player=$(readlink -f "$1")
pack=$(readlink -f "$2")
unset QT_QPA_PLATFORM
work=$(mktemp -d /tmp/starsail-monitors-XXXXXX)
# A server of our own (this Xvfb may end by itself once its second screen's clients are gone).
. "$(dirname "$0")/xvfb.sh"
XVFB_LOG=$work/xvfb.log start_xvfb -screen 0 1024x768x24 -screen 1 800x600x24 ||
    { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; rm -rf "$work"; exit 1; }
trap 'kill $XVFB_PID 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck source=helpers.sh
. "$(dirname "$0")/helpers.sh"
display=$DISPLAY

convert -size 320x240 xc:'rgb(220,30,30)' "$work/red.jpg"
"$pack" -o "$work/Sea.scr" --interval 60 --fit up "$work/red.jpg" >/dev/null
"$player" "$work/Sea.scr" /s >"$work/player.log" 2>&1 &
show=$!

# The other screen gets a window of its own size.
covered() { xwininfo -root -tree -display "$display.1" | grep -q '"星帆图片屏幕保护": .* 800x600+0+0'; }
within 60 covered || fail "no cover on the second screen: $(xwininfo -root -tree -display "$display.1")"
red() {
    import -display "$display.0" -window root "$work/shot.png"
    [ "$(convert "$work/shot.png" -format '%[fx:p{512,384}.r>0.75 && p{512,384}.g<0.25 ? 1 : 0]' info:)" = 1 ]
}
within 60 red || fail "the show is not on the primary screen"
if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && cp "$work/shot.png" "$SHOTS/primary-screen.png"; fi

# The first movement is only remembered; a later one of more than 10 pixels ends the show. Moves
# may be merged while the show draws, so the pointer keeps moving until it ends.
moved() {
    xdotool mousemove --screen 1 $((RANDOM % 700 + 50)) $((RANDOM % 500 + 50))
    sleep 0.2
    ! kill -0 $show 2>/dev/null
}
within 60 moved || { kill $show; fail "a movement on the covered screen did not end the show"; }
wait $show || fail "the show ended with status $?: $(cat "$work/player.log")"
echo "1 passed, 0 failed"
