#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build-fuzz/, writes their seed corpus with the
# writer, and runs each for FUZZ_SECONDS (default 60) at the same time. Findings (crash-*, leak-*,
# timeout-*, oom-*) land in build-fuzz/findings/NAME/; the corpus grows in build-fuzz/corpus/NAME/.
#   scripts/fuzz.sh [NAME...]     NAME: package settings jpeg picture xssprefs (default: all five)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/install-packages.sh" scripts/debian-packages.txt
"$here/scripts/install-packages.sh" scripts/fuzz-packages.txt

seconds=${FUZZ_SECONDS:-60}
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(package settings jpeg picture xssprefs)
out=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARSAIL_FUZZ=ON -DSTARSAIL_WERROR=OFF >/dev/null
targets=(fuzz_seeds)
for n in "${names[@]}"; do
  case $n in xssprefs) targets+=(fuzz_XssPrefs) ;; *) targets+=("fuzz_${n^}") ;; esac
done
cmake --build "$out" -j"$(nproc)" --target "${targets[@]}"

seeds=$out/seeds
rm -rf "$seeds"
QT_QPA_PLATFORM=offscreen "$out/fuzz/make-seeds" "$seeds"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

pids=()
for n in "${names[@]}"; do
  mkdir -p "$out/corpus/$n" "$out/findings/$n"
  (cd "$out/findings/$n" &&
    "$here/$out/fuzz/$n" -max_total_time="$seconds" -rss_limit_mb=2560 -timeout=10 -print_final_stats=1 \
      "$here/$out/corpus/$n" "$here/$seeds/$n" >"$here/$out/findings/$n.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!names[@]}"; do
  n=${names[$i]}
  if wait "${pids[$i]}"; then result=clean; else result="FOUND SOMETHING (see $out/findings/$n.log)"; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/findings/$n.log" | grep -o '[0-9]*$' || echo "?")
  echo "$n: $runs runs in ${seconds}s: $result"
done
exit $status
