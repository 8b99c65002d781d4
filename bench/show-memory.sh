#!/usr/bin/env bash
# Peak memory of a show of 24-megapixel photographs on a 1920x1080 screen (target: under 200 MB), or
# with SCREEN=3840x2160 on a 4K one (target: under 400 MB; the screen's four surfaces are 133 MB).
# Makes four 6000x4000 JPEGs, packs them with music-less captions and every style, and plays 60 s of
# show time on the virtual clock.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
screen=${SCREEN:-1920x1080}
case $screen in 1920x1080) target=200 ;; *) target=400 ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=0
for c in "#b04020" "#2060a0" "#40a040" "#c0a030"; do
  i=$((i+1))
  convert -size 6000x4000 "plasma:$c-#101010" -quality 90 "$work/p$i.jpg"
done
"$build/starsail-pack" -o "$work/Big.scr" --interval 1 --styles all --effects all \
  --caption "二十四百万像素" --caption-every 2 --frame 2=4 "$work"/p*.jpg >/dev/null
/usr/bin/time -v "$build/starsail" --screen "$screen" --virtual-time --seconds 60 "$work/Big.scr" /s 2> "$work/time.txt" || true
kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /,"",$2); print $2}' "$work/time.txt")
echo "| show of 24 MP photos at $screen | peak RSS $((kb / 1024)) MB | target < $target MB | $([ "$kb" -lt $((target * 1024)) ] && echo met || echo MISSED) |"
