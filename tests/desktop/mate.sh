#!/bin/bash
# MATE's screen saver (mate-screensaver, which runs hacks in XSCREENSAVER_WINDOW from its own
# folders only) under Xvfb with a private session bus: installing Sea.exe selects the package's
# entry in org.mate.screensaver (single mode), mate-screensaver-command --activate plays the show,
# a key ends it, and uninstalling brings back what was selected before. The package's hack folder
# is a bind mount in a mount namespace of the test's own, so nothing outside the test changes.
# Run by ctest: starsail, starsail-pack, the built MATE entry and the saver module are the arguments.
set -euo pipefail
here=$(readlink -f "$(dirname "$0")")
[ -n "${STARSAIL_TEST_TRACE:-}" ] && set -x
for tool in mate-screensaver mate-screensaver-command gsettings dbus-run-session unshare xdotool import convert; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
entry=$(readlink -f "$3")
hackdir=$(sed -n 's|^TryExec=\(.*\)/starsail-saver$|\1|p' "$entry")
[ -d "$hackdir" ] || { echo "SKIP: no $hackdir"; exit 77; }
if [ -z "${STARSAIL_IN_NAMESPACE:-}" ]; then
    unshare=(unshare -m --propagation private)
    [ "$(id -u)" = 0 ] || unshare=(unshare -r -m --propagation private)
    "${unshare[@]}" true 2>/dev/null || { echo "SKIP: no mount namespace can be made here"; exit 77; }
    STARSAIL_IN_NAMESPACE=1 exec "${unshare[@]}" bash "$0" "$@"
fi
if [ -z "${STARSAIL_IN_SESSION:-}" ]; then
    work=$(mktemp -d /tmp/starsail-mate-XXXXXX)
    mkdir -p "$work/hacks"
    cp "$(readlink -f "$4")" "$work/hacks/starsail-saver"
    chmod 755 "$work/hacks/starsail-saver"
    mount --bind "$work/hacks" "$hackdir"
    # Before the bus starts: the settings service it starts must write where the test reads.
    # (mate-screensaver passes its hacks HOME but no XDG_CONFIG_HOME: the defaults, then.)
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    STARSAIL_MATE_WORK=$work STARSAIL_IN_SESSION=1 dbus-run-session -- bash "$0" "$@" && status=0 || status=$?
    umount "$hackdir" 2>/dev/null || true
    rm -rf "$work"
    exit $status
fi
player=$(readlink -f "$1") pack=$(readlink -f "$2")
work=$STARSAIL_MATE_WORK
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
. "$here/xvfb.sh"
XVFB_LOG=$work/xvfb.log start_xvfb -screen 0 1024x768x24 || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
cleanup() { kill "${saver:-}" 2>/dev/null || true; kill $XVFB_PID 2>/dev/null || true; }
trap cleanup EXIT
export SDL_AUDIODRIVER=dummy XDG_DATA_DIRS=$work/share:/usr/share
mkdir -p "$work/share/applications/screensavers"
cp "$entry" "$work/share/applications/screensavers/starsail.desktop"
. "$here/helpers.sh"
. "$here/asuser.sh"
# The programs, and the system's without xscreensaver: where it is installed, the install picks it.
mkdir -p "$work/bin" "$work/usr-bin"
ln -s "$player" "$work/bin/starsail"
ln -s "$pack" "$work/bin/starsail-pack"
for f in /usr/bin/*; do [ "${f##*/}" = xscreensaver ] || ln -s "$f" "$work/usr-bin/"; done
export PATH=$work/bin:$work/usr-bin:/usr/sbin:/sbin
cd "$HOME"

# What the user had chosen before, to come back after the uninstall.
gsettings set org.mate.screensaver mode random
gsettings set org.mate.screensaver themes "['screensavers-abstractile']"
gsettings set org.mate.screensaver lock-enabled false

convert -size 320x240 xc:'rgb(220,30,30)' "$work/red.jpg"
starsail-pack -o "$work/Sea.exe" --interval 60 --fit up "$work/red.jpg" >/dev/null
answer_box() {  # $1: the window's title, $2: the keys; until the program $3 ends
    local i
    for i in $(seq 1 600); do
        kill -0 "$3" 2>/dev/null || return 0
        xdotool search --name "$1" >/dev/null 2>&1 && xdotool key $2
        sleep 0.1
    done
    return 1
}
starsail "$work/Sea.exe" >"$work/install.log" 2>&1 &
installer=$!
answer_box '星帆图片屏幕保护安装程序' Return $installer
wait $installer || fail "install: $(cat "$work/install.log")"
[ "$(gsettings get org.mate.screensaver mode)" = "'single'" ] || fail "mode: $(gsettings get org.mate.screensaver mode)"
[ "$(gsettings get org.mate.screensaver themes)" = "['screensavers-starsail']" ] ||
    fail "themes: $(gsettings get org.mate.screensaver themes)"
grep -q '^NotShowIn=MATE;' "$XDG_CONFIG_HOME/autostart/starsail-idle.desktop" 2>/dev/null || [ ! -e "$XDG_CONFIG_HOME/autostart/starsail-idle.desktop" ] ||
    fail "starsail-idle would start beside mate-screensaver"

mate-screensaver --no-daemon --debug >"$work/mate.log" 2>&1 &
saver=$!
within 60 mate-screensaver-command --query >/dev/null 2>&1 || fail "mate-screensaver did not start: $(cat "$work/mate.log")"
red() { import -window root "$work/shot.png" && color_near "$work/shot.png" 512 384 220 30 30 && color_near "$work/shot.png" 150 10 220 30 30; }
t0=$(now_ms)
mate-screensaver-command --activate >/dev/null
within 60 red || fail "the show is not on the screen ($(color_at "$work/shot.png" 512 384)): $(grep -E "gs_job|hack|starsail" "$work/mate.log" | head -20; ls -la $hackdir)"
echo "mate-screensaver: --activate to show on screen $(( $(now_ms) - t0 )) ms"
if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && cp "$work/shot.png" "$SHOTS/mate-show.png"; fi
show=$(pgrep -f -- "starsail --root$" | head -1) || fail "no player"
gone() { ! kill -0 "$1" 2>/dev/null; }
key_ends() { xdotool key shift; within 1 gone "$1"; }
t0=$(now_ms)
within 30 key_ends "$show" || fail "a key did not end the show"
echo "mate-screensaver: key to show gone $(( $(now_ms) - t0 )) ms"

# Uninstall, answering yes.
starsail "$HOME/.local/share/starsail/Sea.Scr" /u >"$work/uninstall.log" 2>&1 &
uninstaller=$!
answer_box '注意' alt+y $uninstaller || fail "the uninstall question was not answered"
wait $uninstaller || true
[ "$(gsettings get org.mate.screensaver mode)" = "'random'" ] || fail "mode after uninstall: $(gsettings get org.mate.screensaver mode)"
[ "$(gsettings get org.mate.screensaver themes)" = "['screensavers-abstractile']" ] ||
    fail "themes after uninstall: $(gsettings get org.mate.screensaver themes)"
echo "1 passed, 0 failed"
