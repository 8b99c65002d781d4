#!/usr/bin/env bash
# Makes the README's pictures in docs/images/: the show with a caption, the maker window and the
# settings dialog, on a virtual X server (Xvfb), from the demo's photographs. Uses the programs in
# build/ (scripts/setup.sh builds them) and the packages of scripts/demo-packages.txt.
#   scripts/screenshots.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
images="$here/docs/images"

if [ -z "${STARSAIL_SHOTS_SERVER:-}" ]; then
  [ -x "$build/starsail" ] && [ -x "$build/starsail-maker" ] || "$here/scripts/setup.sh"
  "$here/scripts/install-packages.sh" "$here/scripts/demo-packages.txt"
  # Everything below runs on a server of its own, so no desktop's theme or screen size shows.
  exec env STARSAIL_SHOTS_SERVER=1 xvfb-run -a -s "-screen 0 1280x860x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$images"
chmod 700 "$XDG_RUNTIME_DIR"

mkdir "$work/photos"
n=1
for name in Autumn BytheWater Kite PastelHills; do
  ln -s "$(readlink -f "/usr/share/wallpapers/$name/contents/images/1920x1080.jpg")" "$work/photos/$n-$name.jpg"
  n=$((n + 1))
done

# A small PNG: at most ${3:-560} pixels wide, 8-bit colours, no metadata.
shrink() { convert "$1" -resize "${3:-560}x>" -strip -dither FloydSteinberg -colors 200 "PNG8:$2"; }

# The window of process $1, once it is mapped, then a moment ($4 seconds) for its first paint and
# the thumbnails and preview that arrive after it; the process ends after the shot.
grab() {
  local id
  id=$(timeout 60 xdotool search --sync --onlyvisible --pid "$1" | head -1)
  sleep "${4:-3}"
  timeout 30 import -window "$id" "$work/shot.png"
  kill "$1"
  wait "$1" || true
  shrink "$work/shot.png" "$2" "$3"
}

saver="$work/星帆演示.scr"
"$build/starsail-pack" -o "$saver" \
  --background-mode gradient --gradient-top '#102040' --background-color '#000000' \
  --font 黑体 --font-size 36 --text-color '#FFFFFF' --shadow-color '#000000' \
  --caption "星帆图片屏幕保护" --caption-every 1 --interval 3 --order list \
  --text 1=金色的秋天 --frame 2=4 "$work/photos"/*.jpg >/dev/null

# The show: a frame of the virtual clock's run where the caption stands over the first picture.
"$build/starsail" --screen 800x600 --virtual-time --record "$work/frames" --frame-every 500 --seconds 14 \
  "$saver" /s 2>/dev/null
shrink "$work/frames/frame-00013000.png" "$images/show.png"

# The maker with the saver open: its pictures, their thumbnails and the live preview.
"$build/starsail-maker" "$saver" 2>/dev/null &
grab $! "$images/maker.png" 760 9

# The saver's settings dialog.
"$build/starsail" "$saver" /c 2>/dev/null &
grab $! "$images/settings.png" 560

ls -l "$images"/*.png
