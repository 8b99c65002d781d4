#!/usr/bin/env bash
# Installs every missing Debian package, then configures and builds everything into build/: a
# Release build, as the Debian package is built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

"$here/scripts/install-packages.sh" scripts/debian-packages.txt

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
