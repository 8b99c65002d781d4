#!/usr/bin/env bash
# The Debian packages of this build, made by cpack from what is already built: lintian reports no
# error and no warning, and the main package declares what the programs load by name at run time.
#   lintian.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1 build=$2
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
main=$(ls "$out"/starsail_*.deb)
debug=$(ls "$out"/starsail-dbgsym_*.deb)

lintian --fail-on error,warning "$main" "$debug"

fail=0
recommends=$(dpkg-deb -f "$main" Recommends)
for need in qt6-translations-l10n qt6-image-formats-plugins fluid-soundfont-gm qt6-wayland; do
    [[ ", $recommends," == *", $need"[,\ ]* ]] || { echo "Recommends lacks $need: $recommends"; fail=1; }
done
contents=$(dpkg-deb -c "$main")
for file in usr/share/xscreensaver/config/starsail.xml usr/share/man/man1/starsail-maker.1.gz; do
    grep -q "\./$file\$" <<<"$contents" || { echo "the package lacks $file"; fail=1; }
done
# The debug information is the programs' own: one file per program, under its build id.
debugContents=$(dpkg-deb -c "$debug")
for program in starsail starsail-pack; do
    id=$(readelf -n "$build/$program" | sed -n 's/.*Build ID: //p')
    grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug\$" <<<"$debugContents" ||
        { echo "starsail-dbgsym lacks the debug information of $program ($id)"; fail=1; }
done
exit $fail
