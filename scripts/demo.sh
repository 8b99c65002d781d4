#!/usr/bin/env bash
# Builds everything (installing missing Debian packages) and plays a demo show: real photographs with
# frames, picture texts, Chinese captions, music and many transition styles. With a display it plays
# full screen (any key, click or mouse movement ends it); without one it renders half a minute of the
# show with its music as a video and says where it is.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/setup.sh"

"$here/scripts/install-packages.sh" scripts/demo-packages.txt

out="$here/demo-out"
mkdir -p "$out"
photos=()
for name in Autumn BytheWater ColdRipple FallenLeaf Kite PastelHills; do
  f="/usr/share/wallpapers/$name/contents/images/1920x1080.jpg"
  [ -e "$f" ] && photos+=("$(readlink -f "$f")")
done
if [ ${#photos[@]} -lt 3 ]; then
  echo "demo: the wallpaper photographs are missing" >&2
  exit 1
fi

# A short tune, made here, loops behind the show.
music="$out/tune.ogg"
if [ ! -s "$music" ]; then
  sox -n -r 44100 -c 2 "$music" synth 0.45 pluck C4 synth 0.45 pluck E4 synth 0.45 pluck G4 \
      synth 0.45 pluck C5 synth 0.9 pluck G4 synth 0.45 pluck A4 synth 0.45 pluck F4 synth 0.9 pluck E4 \
      repeat 4 fade 0 0 1 vol 0.6 2>/dev/null || rm -f "$music"
fi
music_args=()
[ -s "$music" ] && music_args=(--music "$music")

saver="$out/星帆演示.scr"
"$here/build/starsail-pack" -o "$saver" \
  --background-mode gradient --gradient-top '#102040' --background-color '#000000' \
  --font 黑体 --font-size 28 --text-color '#FFE080' --shadow-color '#000000' \
  --caption "星帆图片屏幕保护" --caption "秋天的落叶与湖水" --caption "Star Sail 演示" \
  --caption-every 2 --interval 3 --order list --styles all --effects all \
  --text 1=金色的秋天 --place 1=3 --frame 2=4 --text 3=湖畔 --place 3=0 --frame 4=7 --frame 5=2 \
  "${music_args[@]}" "${photos[@]}"
echo "demo saver: $saver"
"$here/build/starsail" --info "$saver" | head -20

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Playing full screen: press any key, click or move the mouse to end."
  exec "$here/build/starsail" "$saver" /s
fi

# No display: render 30 seconds of the show on the virtual clock as a video with its music.
rm -rf "$out/frames" "$out/demo.gif"
"$here/build/starsail" --video "$out/demo.mp4" --screen 1280x720 --seconds 30 "$saver"
echo "No display: rendered 30 seconds of the show with its music as a video: $out/demo.mp4 ($(du -h "$out/demo.mp4" | cut -f1))"
