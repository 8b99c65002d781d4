#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over our own sources (src/ and tools/), in parallel, on
# the compile commands of a build directory (default build/). An error fails; the warnings of the
# checks (WarningsAsErrors is empty in .clang-tidy) are listed, to be read.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
command -v run-clang-tidy >/dev/null || { echo "tidy.sh: run-clang-tidy is not installed (apt-get install clang-tidy)" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json: configure the build first" >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# The Release build names warnings only GCC knows (-Wno-restrict): clang passes over them.
run-clang-tidy -p "$build" -j "${JOBS:-$(nproc)}" -quiet -extra-arg=-Wno-unknown-warning-option "^$here/(src|tools)/" >"$log" 2>&1 || status=$?
# Only what concerns our files (the libraries' headers are filtered out by .clang-tidy), without
# the colours clang-tidy puts in.
sed -i 's/\x1b\[[0-9;]*m//g' "$log"
findings=$(grep -E "^$here/(src|tools)/.*(warning|error):" "$log" | sed "s#^$here/##" | sort -u || true)
[ -n "$findings" ] && echo "$findings"
echo "tidy.sh: $(grep -c . <<<"$findings" || true) findings, $(grep -c ' error: ' <<<"$findings" || true) of them errors"
if [ "$status" -ne 0 ]; then
  grep -E " error: " "$log" | sort -u | head -20 >&2 || true
  echo "tidy.sh: clang-tidy reported errors" >&2
fi
exit "$status"
