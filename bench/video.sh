#!/usr/bin/env bash
# Speed and memory of `starsail --video`: 30 s of a show of six photographs with captions, frames,
# every style and music, rendered at 1280x720, 1920x1080 and 3840x2160 (30 frames a second), against
# playing the same show at 3840x2160 in a real full-screen window (Xvfb).
#
#   bench/video.sh            (BUILD=dir picks the build, default ./build)
#
# Targets: at least 4x real time at 720p, 2x at 1080p, 1x at 4K on a 15-core machine; the peak
# memory of the 4K export at most twice that of playing the show at 4K. Also prints where the time
# goes: thread time drawing the screens to yuv420p (the show's thread) and encoding and writing
# (the writer's thread), beside the wall time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photos=()
for name in Autumn BytheWater ColdRipple FallenLeaf Kite PastelHills; do
  f="/usr/share/wallpapers/$name/contents/images/1920x1080.jpg"
  [ -e "$f" ] && photos+=("$(readlink -f "$f")")
done
if [ ${#photos[@]} -lt 3 ]; then
  for c in "#b04020" "#2060a0" "#40a040" "#c0a030" "#8040a0" "#30a0a0"; do
    convert -size 1920x1080 "plasma:$c-#101010" -quality 90 "$work/p${#photos[@]}.jpg"
    photos+=("$work/p${#photos[@]}.jpg")
  done
fi
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=330:duration=60" -c:a libvorbis "$work/tune.ogg"
"$build/starsail-pack" -o "$work/Show.scr" --interval 3 --styles all --effects all --caption-every 2 \
  --caption "星帆图片屏幕保护" --caption "Star Sail" --frame 2=4 --text 1=秋天 --music "$work/tune.ogg" \
  "${photos[@]}" >/dev/null

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
printf '%-10s %8s %8s %10s %12s %12s %10s\n' size wall speed drawing encoding "peak (MB)" "file (MB)"
for size in 1280x720 1920x1080 3840x2160; do
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$build/starsail" --video "$work/v.mp4" --screen "$size" \
    --seconds 30 --progress "$work/Show.scr" > "$work/progress.txt" 2>/dev/null
  read -r wall kb < "$work/time.txt"
  read -r _ _ _ conv _ _ enc _ < <(grep '^done' "$work/progress.txt" | tr -d ',')
  printf '%-10s %7.2fs %7.1fx %9.2fs %11.2fs %12d %10.1f\n' "$size" "$wall" "$(echo "30 / $wall" | bc -l)" \
    "$conv" "$enc" $((kb / 1024)) "$(echo "$(stat -c %s "$work/v.mp4") / 1048576" | bc -l)"
  [ "$size" = 3840x2160 ] && export_kb=$kb
done

# The same show played for 20 s at 4K in a real window.
xvfb-run -a -s "-screen 0 3840x2160x24" /usr/bin/time -f '%M' -o "$work/play.txt" \
  "$build/starsail" --seconds 20 "$work/Show.scr" /s >/dev/null 2>&1 || true
play_kb=$(tail -1 "$work/play.txt")
echo "peak memory at 3840x2160: export $((export_kb / 1024)) MB, play $((play_kb / 1024)) MB," \
  "ratio $(echo "scale=2; $export_kb / $play_kb" | bc)"
