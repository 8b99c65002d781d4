#!/bin/bash
# The real xscreensaver daemon plays an installed saver, and two hack-mode players of different
# savers share one display. Run by ctest: starsail and starsail-pack are the arguments.
#
# As an ordinary user under Xvfb (the daemon refuses to launch savers as root, so root runs the
# checks as a user made here): install Sea.exe through its dialog into a ~/.xscreensaver whose
# list ends inside a continuation, start `xscreensaver -no-splash`,
# `xscreensaver-command -activate`, see the show fill the screen, `-deactivate` and see the player
# end with nothing left in its temporary folder. SHOTS=DIR keeps the screenshots.
# Exit 77 (skipped) only when no user can be made.
set -euo pipefail
[ -n "${STARSAIL_DAEMON_TRACE:-}" ] && set -x

player=$(readlink -f "$1")
pack=$(readlink -f "$2")
shots=${SHOTS:-}

if [ "${STARSAIL_DAEMON_USER:-}" = "" ]; then
    work=$(mktemp -d /tmp/starsail-daemon-XXXXXX)
    chmod 755 "$work"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/bin" "$work/shots"
    # The programs with their codec and sound modules, which they look for beside themselves.
    cp "$player" "$pack" "$(dirname "$player")"/starsail-*.so "$work/bin/"
    cp "$0" "$work/bin/daemon.sh"
    cp "$(dirname "$0")/xvfb.sh" "$(dirname "$0")/helpers.sh" "$work/bin/"
    chmod -R a+rX "$work"
    chmod 777 "$work/shots"
    status=0
    if [ "$(id -u)" != 0 ]; then
        STARSAIL_DAEMON_USER=$(id -un) bash "$work/bin/daemon.sh" "$work/bin/starsail" "$work/bin/starsail-pack" \
            "$work/shots" || status=$?
    else
        user=starsail-daemon-$$
        useradd -m "$user" 2>/dev/null || { echo "SKIP: no user can be made here"; exit 77; }
        # A killed process lingers a moment, and userdel refuses a user that still has one.
        remove_user() {
            pkill -KILL -u "$user" 2>/dev/null || true
            for _ in $(seq 50); do pgrep -u "$user" >/dev/null || break; sleep 0.1; done
            userdel -r "$user" 2>/dev/null || true
            rm -rf "$work"
        }
        trap remove_user EXIT
        runuser -u "$user" -- env -i HOME="/home/$user" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
            STARSAIL_DAEMON_TRACE="${STARSAIL_DAEMON_TRACE:-}" STARSAIL_DAEMON_USER="$user" bash "$work/bin/daemon.sh" "$work/bin/starsail" "$work/bin/starsail-pack" \
            "$work/shots" || status=$?
    fi
    if [ -n "$shots" ]; then mkdir -p "$shots" && cp "$work"/shots/*.png "$shots"/ 2>/dev/null || true; fi
    exit $status
fi

# --- as the user ---------------------------------------------------------------------------------
unset QT_QPA_PLATFORM
out=$3
# Always a display of its own, never the desktop the tests are run from.
. "$(dirname "$0")/xvfb.sh"
XVFB_LOG=$out/xvfb.log start_xvfb -screen 0 1024x768x24 || { echo "FAIL: Xvfb did not start: $(cat "$out/xvfb.log")"; exit 1; }
cleanup() { kill "${daemon:-}" 2>/dev/null || true; kill $XVFB_PID 2>/dev/null || true; }
trap cleanup EXIT
bin=$(dirname "$player")
export PATH="$bin:$PATH"
cd "$HOME"
. "$(dirname "$0")/helpers.sh"

# The colour at x,y of the screen as "r,g,b".
pixel() { import -window root "$out/probe.png" && convert "$out/probe.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
# True when the colour at x,y is within 40 of r,g,b in every channel.
shows() {
    local c r g b; c=$(pixel "$1" "$2") || return 1
    IFS=, read -r r g b <<<"$c"
    [ $(( (r-$3)*(r-$3) < 1600 && (g-$4)*(g-$4) < 1600 && (b-$5)*(b-$5) < 1600 )) = 1 ]
}

# Two one-colour savers with music, so each player extracts files of its own.
mkdir -p dl
convert -size 320x240 xc:'rgb(220,30,30)' dl/red.jpg
convert -size 320x240 xc:'rgb(30,30,220)' dl/blue.jpg
{ printf 'RIFF\x24\x7d\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00data\x00\x7d\x00\x00'; head -c 32000 /dev/zero; } > dl/quiet.wav
starsail-pack -o dl/Sea.exe --interval 60 --fit up --music dl/quiet.wav dl/red.jpg >/dev/null
starsail-pack -o dl/Lake.scr --interval 60 --fit up --music dl/quiet.wav dl/blue.jpg >/dev/null

# A preferences file whose list ends inside a continuation, a backslash the file's last byte: the
# entry the install adds and its selection must still stand apart when the daemon reads them.
printf 'mode:\t\trandom\nprograms:\t\\\n\t\tmaze -root \\n\\\n\t\tqix -root \\n\\' > .xscreensaver

# Install from the .exe name, as a user would: Enter on the dialog (install is its default
# button), then Enter on the note that says where it went.
starsail dl/Sea.exe >"$out/install.log" 2>&1 &
installer=$!
for _ in $(seq 1 600); do
    kill -0 $installer 2>/dev/null || break
    xdotool search --name '星帆图片屏幕保护安装程序' >/dev/null 2>&1 && xdotool key Return
    sleep 0.1
done
wait $installer || fail "install: $(cat "$out/install.log")"
installed="$HOME/.local/share/starsail/Sea.Scr"
[ -f "$installed" ] || fail "nothing installed"
grep -q "^mode:[[:space:]]*one" .xscreensaver || fail "not in one-saver mode"
grep -q '"星帆 – Sea"' .xscreensaver || fail "no entry in ~/.xscreensaver"
grep -q "^selected:[[:space:]]*2" .xscreensaver || fail "our entry is not the one selected: $(cat .xscreensaver)"
[ "$(cat .config/starsail/current-saver)" = "$installed" ] || fail "not the current saver"

run=${XDG_RUNTIME_DIR:-/tmp/starsail-$(id -u)}
[ -n "${XDG_RUNTIME_DIR:-}" ] && run=$XDG_RUNTIME_DIR/starsail

# A session of its own: on -exit the daemon signals its whole process group.
setsid xscreensaver -no-splash >"$out/xscreensaver.log" 2>&1 &
daemon=$!
within 60 xscreensaver-command -version >/dev/null 2>&1 ||
    fail "the daemon did not start: $(xscreensaver-command -version 2>&1; ps -u "$(id -u)" -o pid,args; cat "$out/xscreensaver.log")"
xscreensaver-command -activate >/dev/null
within 60 pgrep -u "$(id -u)" -x starsail >/dev/null || fail "the daemon started no player: $(cat "$out/xscreensaver.log")"
! grep -qi "unparsable" "$out/xscreensaver.log" || fail "the daemon could not read its file: $(cat "$out/xscreensaver.log")"
# The red picture, fitted to the whole screen once its transition is over: corners and middle show it.
fills() { shows 20 20 220 30 30 && shows 512 384 220 30 30 && shows 1000 740 220 30 30; }
within 60 fills || fail "the show does not fill the screen ($(pixel 20 20) $(pixel 1000 740))"
cp "$out/probe.png" "$out/xscreensaver-show.png"
ls "$run" | grep -q . || fail "the player extracted nothing"

start=$(date +%s%N)
xscreensaver-command -deactivate >/dev/null
within 10 sh -c '! pgrep -u "$(id -u)" -x starsail >/dev/null' || fail "the player did not end on -deactivate"
echo "player ended $(( ($(date +%s%N) - start) / 1000000 )) ms after -deactivate"
[ -z "$(ls -A "$run")" ] || fail "left in $run: $(ls -A "$run")"
xscreensaver-command -exit >/dev/null 2>&1 || true
wait $daemon 2>/dev/null || true
# Its helpers (xscreensaver-gfx and the like) go a moment later; the windows below open once they are gone.
within 20 sh -c '! pgrep -u "$(id -u)" xscreensaver >/dev/null' || true

# Two hack players of different savers at once, each in its own window.
open_window left 400x300+0+0 || fail "$(xwininfo -root -tree | head -20)"
left=$WINDOW_ID left_msg=$WINDOW_PID
open_window right 400x300+500+0 || fail "$(xwininfo -root -tree | head -20)"
right=$WINDOW_ID right_msg=$WINDOW_PID
starsail --window-id "$left" "$installed" >"$out/left.log" 2>&1 &
a=$!
XSCREENSAVER_WINDOW=$right starsail --root dl/Lake.scr >"$out/right.log" 2>&1 &
b=$!
within 60 shows 200 150 220 30 30 || fail "the left window does not show Sea ($(pixel 200 150))"
within 60 shows 700 150 30 30 220 || fail "the right window does not show Lake ($(pixel 700 150))"
cp "$out/probe.png" "$out/two-players.png"
kill -TERM $a 2>/dev/null || fail "the left player had ended: $(cat "$out/left.log")"
wait $a && fail "the left player ended normally on TERM" || [ $? = 143 ] || fail "left player status $?"
shows 700 150 30 30 220 || fail "the right player went with the left one"
kill -TERM $b 2>/dev/null || fail "the right player had ended: $(cat "$out/right.log")"
wait $b && fail "the right player ended normally on TERM" || [ $? = 143 ] || fail "right player status $?"
kill $left_msg $right_msg 2>/dev/null || true
[ -z "$(ls -A "$run")" ] || fail "left in $run: $(ls -A "$run")"
echo "1 passed, 0 failed"
