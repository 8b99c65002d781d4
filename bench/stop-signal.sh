#!/usr/bin/env bash
# Time from TERM to the end of a player that holds a picture for 99 seconds (target: under 0.2 s,
# clean-up included). Packs one picture with music, so the player has an extraction directory to
# remove; runs RUNS players one after another at 1024x768 without a display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
runs=${1:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
convert -size 1024x768 "plasma:#2060a0-#101010" -quality 90 "$work/p.jpg"
# One second of silence: mono, 8 kHz, 16 bits.
{ printf 'RIFF\244\076\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000data\200\076\000\000'
  head -c 16000 /dev/zero; } > "$work/m.wav"
"$build/starsail-pack" -o "$work/Hold.scr" --interval 99 --styles 27 --effects none --music "$work/m.wav" "$work/p.jpg" >/dev/null
worst=0
for i in $(seq "$runs"); do
  "$build/starsail" --screen 1024x768 "$work/Hold.scr" /s 2>/dev/null &
  pid=$!
  sleep 3
  start=$(date +%s%N)
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  left=$(find "$XDG_RUNTIME_DIR" -mindepth 2 | wc -l)
  echo "run $i: ended ${ms} ms after TERM, exit status $status, $left files left in the temporary folder"
  [ "$ms" -gt "$worst" ] && worst=$ms
done
echo "| TERM during a hold at 1024x768 | slowest end ${worst} ms over $runs runs | target < 200 ms | $([ "$worst" -lt 200 ] && echo met || echo MISSED) |"
