#!/usr/bin/env bash
# Builds everything from nothing and runs the whole test suite twice: the Release build in build/
# (the one the Debian package is made from, and its lintian test), then an AddressSanitizer +
# UndefinedBehaviorSanitizer build in build-asan/ at -O2, where warnings are errors as in development.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
jobs=$(nproc)

echo "== tests (build/)"
(cd "$here/build" && ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
# Only the leaks of libraries at exit listed in tests/lsan.supp are suppressed, each by name (the
# list is built into the programs).
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARSAIL_SANITIZE=ON >/dev/null
cmake --build "$here/build-asan" -j"$jobs"
(cd "$here/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 900)
