#!/usr/bin/env bash
# Peak memory of a show of four 24-megapixel photographs, beside feh showing the same photos full
# screen, on a real X11 screen of each given size (default 1920x1080 and 3840x2160).
#
#   bench/show-memory.sh [WxH]...        (BUILD=dir picks the build, default ./build)
#
# Makes four 6000x4000 JPEGs, packs them with captions and every style, plays 20 s of the show with
# the real clock in its own full-screen window, then lets feh cycle through the same photos once
# (one second each, for at most 12 s). Targets: under 200 MB at 1920x1080 and under 400 MB at 4K, and
# at most 0.9 x feh's peak. Beside them the player's largest RssShmem and its VmHWM (sampled from
# /proc while it plays, with the part of RssShmem that is Qt's backing store), and the floor of a player on that screen (bench/empty-window.cpp): an empty
# full-screen Qt window with the caption face loaded (its backing store alone is 32 MB at 4K), and
# the same caption shown through the player's own ScreenWindow and presenter.
#
# Then, since the show's peak depends on which styles and effects it happens to draw, the peak of
# each phase of the show on the same photos (bench/memory-phases.cpp: the first composition, the
# composition ahead during a hold, its take, every caption effect and every transition style and
# variant): the worst row of each kind. The show's peak is the worst of them plus what the
# window and the libraries take (the empty stage window's figure).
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

# Runs the player under time -v and samples its /proc twice a second: writes the largest RssShmem,
# the largest resident part of Qt's backing store (the server's /memfd:xorg segments; our own
# surfaces in shared memory are /memfd:starsail-pixels) and the last VmHWM (kB).
cat > "$work/play.sh" <<'PLAY'
build=$1 work=$2
/usr/bin/time -v "$build/starsail" --seconds 20 "$work/Big.scr" /s >/dev/null 2> "$work/ours.txt" &
timer=$! pid="" shmem=0 xorg=0 hwm=0
while kill -0 $timer 2>/dev/null; do
  [ -z "$pid" ] && pid=$(awk '{print $1}' /proc/$timer/task/$timer/children 2>/dev/null)
  if [ -n "$pid" ] && [ -r /proc/$pid/status ]; then
    v=$(awk '/^RssShmem:/ {print $2}' /proc/$pid/status 2>/dev/null)
    [ -n "$v" ] && [ "$v" -gt "$shmem" ] && shmem=$v
    v=$(awk '/^[0-9a-f]+-[0-9a-f]+ / {x = /memfd:xorg/} x && /^Rss:/ {s += $2} END {print s + 0}' /proc/$pid/smaps 2>/dev/null)
    [ -n "$v" ] && [ "$v" -gt "$xorg" ] && xorg=$v
    v=$(awk '/^VmHWM:/ {print $2}' /proc/$pid/status 2>/dev/null)
    [ -n "$v" ] && hwm=$v
  fi
  sleep 0.5
done
wait $timer
echo "$shmem $xorg $hwm" > "$work/proc.txt"
PLAY

echo "| screen | Star Sail peak RSS | RssShmem / of it Qt's backing store / VmHWM | feh peak RSS | ratio | empty Qt window | empty stage window | targets |"
echo "|---|---:|---:|---:|---:|---:|---:|---|"
for size in "${sizes[@]}"; do
  w=${size%x*}
  h=${size#*x}
  xvfb-run -a -s "-screen 0 ${size}x24" bash "$work/play.sh" "$build" "$work" || true
  xvfb-run -a -s "-screen 0 ${size}x24" /usr/bin/time -v timeout -s INT 12 feh -F -Z -D 1 --cycle-once --geometry "${w}x${h}" \
    "$work"/p*.jpg >/dev/null 2> "$work/feh.txt" || true
  xvfb-run -a -s "-screen 0 ${size}x24" /usr/bin/time -v "$build/bench/empty-window" >/dev/null 2> "$work/empty.txt" || true
  xvfb-run -a -s "-screen 0 ${size}x24" /usr/bin/time -v "$build/bench/empty-window" --stage >/dev/null 2> "$work/stage.txt" || true
  ours=$(peak "$work/ours.txt")
  empty=$(peak "$work/empty.txt")
  stage=$(peak "$work/stage.txt")
  feh=$(peak "$work/feh.txt")
  read -r shmem xorg hwm < "$work/proc.txt"
  ratio=$(awk -v a="$ours" -v b="$feh" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v a="$ours" -v b="$feh" -v w="$w" 'BEGIN {
    r = (a <= 0.9 * b) ? "≤ 0.9 × feh: met" : "≤ 0.9 × feh: MISSED";
    if (w <= 1920) r = r ", " ((a < 204800) ? "< 200 MB: met" : "< 200 MB: MISSED");
    else r = r ", " ((a < 409600) ? "< 400 MB: met" : "< 400 MB: MISSED");
    print r }')
  echo "| $size | $((ours / 1024)) MB | $((shmem / 1024)) / $((xorg / 1024)) / $((hwm / 1024)) MB | $((feh / 1024)) MB | $ratio | $((empty / 1024)) MB | $((stage / 1024)) MB | $verdict |"
done

echo
echo "Peak of the player's own memory (RssAnon + RssShmem) per phase, the worst of each kind (bench/memory-phases has every row):"
echo
echo "| screen | phase | at start MB | peak MB | rise MB | peak in screens | holding pixels at the peak | ms |"
echo "|---|---|---:|---:|---:|---:|---|---:|"
for size in "${sizes[@]}"; do
  "$build/bench/memory-phases" "$work/Big.scr" --size "$size" 2>/dev/null | grep -F '**worst' || true
done

