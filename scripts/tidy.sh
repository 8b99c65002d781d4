#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over our own sources (src/ and tools/), in parallel, on
# the compile commands of a build directory (default build/). Any finding in our files fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
command -v run-clang-tidy >/dev/null || { echo "tidy.sh: run-clang-tidy is not installed (apt-get install clang-tidy)" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json: configure the build first" >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -p "$build" -j "${JOBS:-$(nproc)}" -quiet "^$here/(src|tools)/" >"$log" 2>&1 || status=$?
# Only what concerns our files: the libraries' headers are filtered out by .clang-tidy.
if grep -E "^$here/(src|tools)/.*(warning|error):" "$log"; then status=1; fi
if [ "$status" -ne 0 ]; then
  grep -E "error:|warning:" "$log" | grep -v "warnings generated\|warnings and" | head -50 >&2 || true
  echo "tidy.sh: clang-tidy found problems" >&2
fi
exit "$status"
