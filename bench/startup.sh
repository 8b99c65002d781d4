#!/usr/bin/env bash
# What start-up maps and how long it takes: the libraries initialised (LD_DEBUG=libs, "calling
# init:") for the version, a show of one JPEG without music, shows with MP3 and MIDI music, and
# starsail-pack of a HEIF and a JPEG; then the time of `--version` and of a JPEG show to its first
# frame (--virtual-time --seconds 0.1), RUNS runs each. With OTHER set to a second build folder
# (say, a copy of main's programs and modules), both are timed, runs interleaved so that the
# machine's load falls on both alike.
#   bench/startup.sh [RUNS]       BUILD=build OTHER=/tmp/old-build bench/startup.sh 60
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
other=${OTHER:-}
runs=${1:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
cd "$work"
convert -size 64x48 xc:red pic.jpg
convert pic.jpg pic.heic
ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 song.mp3
# One note, then the end of the track.
printf 'MThd\000\000\000\006\000\000\000\001\000\140MTrk\000\000\000\014\000\220\074\144\140\200\074\000\000\377\057\000' > song.mid
"$build/starsail-pack" -o quiet.scr pic.jpg >/dev/null
"$build/starsail-pack" -o mp3.scr --music song.mp3 pic.jpg >/dev/null
"$build/starsail-pack" -o midi.scr --music song.mid pic.jpg >/dev/null

show=(/s --virtual-time --seconds 2 --screen 64x48)
inits() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep -c "calling init:"; }
count() {
  local b=$1
  printf '%-28s %s\n' "--version" "$(inits "$b/starsail" --version)" \
    "JPEG show" "$(inits "$b/starsail" quiet.scr "${show[@]}")" \
    "show with MP3" "$(inits "$b/starsail" mp3.scr "${show[@]}")" \
    "show with MIDI" "$(inits "$b/starsail" midi.scr "${show[@]}")" \
    "starsail-pack of a HEIF" "$(inits "$b/starsail-pack" -o out.scr pic.heic)" \
    "starsail-pack of a JPEG" "$(inits "$b/starsail-pack" -o out.scr pic.jpg)"
}
echo "libraries initialised, $build:"
count "$build"
if [ -n "$other" ]; then
  echo "libraries initialised, $other:"
  count "$other"
fi

ms() { local s; s=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - s) / 1000 )); }
median() { sort -n | awk '{a[NR]=$1} END {printf "median %.1f ms, min %.1f ms", a[int((NR+1)/2)]/1000, a[1]/1000}'; }
time_case() {
  local name=$1; shift
  local dirs=("$build") i
  [ -n "$other" ] && dirs+=("$other")
  for i in "${!dirs[@]}"; do : > "$work/t.$i"; done
  for _ in $(seq "$runs"); do
    for i in "${!dirs[@]}"; do ms "${dirs[$i]}/starsail" "$@" >> "$work/t.$i"; done
  done
  for i in "${!dirs[@]}"; do echo "$name, ${dirs[$i]}: $(median < "$work/t.$i") ($runs runs)"; done
}
time_case "--version" --version
time_case "JPEG show to its first frame" quiet.scr /s --virtual-time --seconds 0.1 --screen 64x48
