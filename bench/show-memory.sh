#!/usr/bin/env bash
# Peak memory of a show of four 24-megapixel photographs, beside feh showing the same photos full
# screen, on a real X11 screen of each given size (default 1920x1080 and 3840x2160).
#
#   bench/show-memory.sh [WxH]...        (BUILD=dir picks the build, default ./build)
#
# Makes four 6000x4000 JPEGs, packs them with captions and every style, plays 20 s of the show with
# the real clock in its own full-screen window, then lets feh cycle through the same photos once
# (one second each, for at most 12 s). Targets: under 200 MB at 1920x1080 and under 400 MB at 4K, and
# at most 0.9 x feh's peak. Beside them the floor of any Qt player on that screen: an empty
# full-screen window with the caption face loaded (bench/empty-window.cpp; its window's backing
# store alone is 32 MB at 4K, and so is every screen-sized surface).
#
# Then, since the show's peak depends on which styles and effects it happens to draw, the peak of
# each phase of the show on the same photos (bench/memory-phases.cpp: the first composition, the
# composition ahead during a hold, its take, every caption effect and every transition style and
# variant): the worst row of each kind. The show's peak is the worst of them plus the window's
# backing store and the libraries (the empty window's figure).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
"$here/scripts/install-packages.sh" "$here/scripts/bench-packages.txt"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1920x1080 3840x2160)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=0
for c in "#b04020" "#2060a0" "#40a040" "#c0a030"; do
  i=$((i+1))
  convert -size 6000x4000 "plasma:$c-#101010" -quality 90 "$work/p$i.jpg"
done
"$build/starsail-pack" -o "$work/Big.scr" --interval 1 --styles all --effects all \
  --caption "二十四百万像素" --caption-every 2 --frame 2=4 "$work"/p*.jpg >/dev/null

peak() { awk -F: '/Maximum resident set size/ {gsub(/ /,"",$2); print $2}' "$1"; }

echo "| screen | Star Sail peak RSS | feh peak RSS | ratio | empty window | targets |"
echo "|---|---:|---:|---:|---:|---|"
for size in "${sizes[@]}"; do
  w=${size%x*}
  h=${size#*x}
  xvfb-run -a -s "-screen 0 ${size}x24" /usr/bin/time -v "$build/starsail" --seconds 20 "$work/Big.scr" /s \
    >/dev/null 2> "$work/ours.txt" || true
  xvfb-run -a -s "-screen 0 ${size}x24" /usr/bin/time -v timeout -s INT 12 feh -F -Z -D 1 --cycle-once --geometry "${w}x${h}" \
    "$work"/p*.jpg >/dev/null 2> "$work/feh.txt" || true
  xvfb-run -a -s "-screen 0 ${size}x24" /usr/bin/time -v "$build/bench/empty-window" >/dev/null 2> "$work/empty.txt" || true
  ours=$(peak "$work/ours.txt")
  empty=$(peak "$work/empty.txt")
  feh=$(peak "$work/feh.txt")
  ratio=$(awk -v a="$ours" -v b="$feh" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v a="$ours" -v b="$feh" -v w="$w" 'BEGIN {
    r = (a <= 0.9 * b) ? "≤ 0.9 × feh: met" : "≤ 0.9 × feh: MISSED";
    if (w <= 1920) r = r ", " ((a < 204800) ? "< 200 MB: met" : "< 200 MB: MISSED");
    else r = r ", " ((a < 409600) ? "< 400 MB: met" : "< 400 MB: MISSED");
    print r }')
  echo "| $size | $((ours / 1024)) MB | $((feh / 1024)) MB | $ratio | $((empty / 1024)) MB | $verdict |"
done

echo
echo "Peak anonymous memory per phase (the worst of each kind; bench/memory-phases has every row):"
echo
echo "| screen | phase | anon at start MB | peak anon MB | rise MB | peak in screens | holding pixels at the peak | ms |"
echo "|---|---|---:|---:|---:|---:|---|---:|"
for size in "${sizes[@]}"; do
  "$build/bench/memory-phases" "$work/Big.scr" --size "$size" 2>/dev/null | grep -F '**worst' || true
done

