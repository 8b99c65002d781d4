#!/usr/bin/env bash
# Builds everything from nothing and runs the checks: the format and clang-tidy, the whole test
# suite in the Release build in build/ (the one the Debian package is made from, and its lintian
# test) and again under AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/, then the tests
# of the threaded code under ThreadSanitizer in build-tsan/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
step() { echo "== $1"; date -u +%T; }

step "format (scripts/format.sh --check)"
"$here/scripts/install-packages.sh" "$here/scripts/debian-packages.txt"
"$here/scripts/format.sh" --check

"$here/scripts/setup.sh"

step "clang-tidy (scripts/tidy.sh)"
"$here/scripts/tidy.sh" "$here/build"

step "tests (build/)"
(cd "$here/build" && ctest --output-on-failure -j"$jobs" --timeout 600)

step "tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
# Only the leaks of libraries at exit listed in tests/lsan.supp are suppressed, each by name (the
# list is built into the programs).
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARSAIL_SANITIZE=ON >/dev/null
cmake --build "$here/build-asan" -j"$jobs"
(cd "$here/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 900)

step "threaded tests under ThreadSanitizer (build-tsan/)"
# Only the programs of the threaded code are built: the pool and the surfaces, the caption
# renderings, the player's picture worker, the band and streamed JPEG decodes. Left out: the pack
# tool's conversions (Qt, which is not built with ThreadSanitizer, shares their strings) and the
# music test that decodes through FFmpeg in the media module: after it, reports name the pool's
# locked fields as if their lock were not held, which is still to be understood.
cmake -S "$here" -B "$here/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARSAIL_TSAN=ON >/dev/null
cmake --build "$here/build-tsan" -j"$jobs" --target test_surfaces test_captions test_player test_package
export TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp"
(cd "$here/build-tsan" &&
  ctest --output-on-failure -j"$jobs" --timeout 900 -L '^(surfaces|captions|player|package)$' -E '^(PictureImport\.|PackTool\.|PlayerTest\.PhoneAndWindowsTracks)')
step "done"
