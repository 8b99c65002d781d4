#!/usr/bin/env bash
# Builds everything (installing missing Debian packages) and plays a demo show.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
echo "The demo show is not ready yet; the build is in $here/build."
