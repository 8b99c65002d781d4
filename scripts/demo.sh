#!/usr/bin/env bash
# Builds everything (installing missing Debian packages) and plays a demo show: real photographs with
# frames, picture texts, Chinese captions, music and many transition styles. With a display it plays
# full screen (any key, click or mouse movement ends it); without one it records half a minute of the
# show on a virtual clock (a video with ffmpeg, else an animated GIF of two frames a second) and says
# where it is.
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

# No display: record 30 seconds of the show on the virtual clock, as one video when ffmpeg is there,
# else as an animated GIF of two frames a second (ImageMagick is part of the setup).
frames="$out/frames"
rm -rf "$frames" "$out/demo.mp4" "$out/demo.gif"
if command -v ffmpeg >/dev/null 2>&1; then
  "$here/build/starsail" --screen 1024x768 --virtual-time --record "$frames" --frame-every 100 --seconds 30 "$saver" /s
  ffmpeg -loglevel error -y -framerate 10 -pattern_type glob -i "$frames/frame-*.png" \
    -c:v libx264 -pix_fmt yuv420p -crf 23 "$out/demo.mp4"
  rm -rf "$frames"
  echo "No display: recorded 30 seconds of the show as a video: $out/demo.mp4 ($(du -h "$out/demo.mp4" | cut -f1))"
else
  "$here/build/starsail" --screen 800x600 --virtual-time --record "$frames" --frame-every 500 --seconds 30 "$saver" /s
  convert -delay 50 -loop 0 "$frames"/frame-*.png -layers Optimize "$out/demo.gif"
  rm -rf "$frames"
  echo "No display: recorded 30 seconds of the show, two frames a second, as an animated picture:" \
       "$out/demo.gif ($(du -h "$out/demo.gif" | cut -f1))"
fi
