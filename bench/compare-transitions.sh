#!/usr/bin/env bash
# Before and after in one run: every transition style with a real X11 window, two builds of the
# transitions benchmark interleaved style by style, so both meet the same load.
#
#   xvfb-run -a -s "-screen 0 3840x2160x24" bench/compare-transitions.sh BEFORE AFTER [WxH]... [--code N]
#
# BEFORE and AFTER are the transitions programs (build/bench/transitions of each build).
set -euo pipefail
before=$1
after=$2
shift 2
sizes=()
codes=$(seq 0 31)
while [ $# -gt 0 ]; do
  case $1 in
    --code) codes=$2; shift 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -eq 0 ] && sizes=(1920x1080 3840x2160)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| size | code | variant | paces s | before s | after s | before ÷ paces | after ÷ paces | after: target |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---|"
for size in "${sizes[@]}"; do
  for c in $codes; do
    "$before" --x11 --size "$size" --code "$c" 2>/dev/null | grep "^| $size " > "$work/b" || true
    "$after" --x11 --size "$size" --code "$c" 2>/dev/null | grep "^| $size " > "$work/a" || true
    # Columns: size, code, variant, arguments, real, paces, ...
    paste -d'#' "$work/b" "$work/a" | awk -F'#' '{
      split($1, b, "|"); split($2, a, "|");
      real_b = b[6] + 0; real_a = a[6] + 0; paces = a[7] + 0;
      allowed = (0.1 * paces > 0.25) ? 0.1 * paces : 0.25;
      verdict = (real_a - paces <= allowed) ? "met" : "missed";
      gsub(/ /, "", b[3]); gsub(/ /, "", b[4]);
      rb = (paces > 0) ? real_b / paces : 0; ra = (paces > 0) ? real_a / paces : 0;
      printf "| %s | %s | %s | %.3f | %.3f | %.3f | %.2f | %.2f | %s |\n", size, b[3], b[4], paces, real_b, real_a, rb, ra, verdict
    }' size="$size"
  done
done
