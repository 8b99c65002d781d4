# Sourced by the desktop tests whose compositor or daemon refuses root. `as_test_user PROGRAM...`
# copies the programs and these scripts to a folder every user can read and runs the calling
# script again there, as a user made for the run when we are root (removed afterwards), else as
# ourselves; it then exits with that run's status. In that run it returns at once, the programs'
# paths are the script's arguments, and $TEST_OUT is a folder whose *.png end up in $SHOTS.
as_test_user() {
    if [ -n "${STARSAIL_TEST_USER:-}" ]; then
        TEST_OUT=$STARSAIL_TEST_OUT
        return 0
    fi
    local work status=0 user args=() p script
    work=$(mktemp -d /tmp/starsail-user-XXXXXX)
    chmod 755 "$work"
    mkdir -p "$work/bin" "$work/out"
    for p in "$@"; do
        cp "$(readlink -f "$p")" "$work/bin/"
        args+=("$work/bin/$(basename "$p")")
    done
    script=$work/bin/$(basename "$0")
    cp "$0" "$script"
    cp "$(dirname "$0")"/*.sh "$(dirname "$0")"/*.py "$work/bin/" 2>/dev/null || true
    chmod -R a+rX "$work"
    chmod 777 "$work/out"
    if [ "$(id -u)" != 0 ]; then
        STARSAIL_TEST_USER=$(id -un) STARSAIL_TEST_OUT=$work/out bash "$script" "${args[@]}" || status=$?
    else
        user=starsail-t$$
        useradd -m "$user" 2>/dev/null || { echo "SKIP: no user can be made here"; rm -rf "$work"; exit 77; }
        # A killed process lingers a moment, and userdel refuses a user that still has one.
        _remove_test_user() {
            pkill -KILL -u "$user" 2>/dev/null || true
            for _ in $(seq 50); do pgrep -u "$user" >/dev/null || break; sleep 0.1; done
            userdel -r "$user" 2>/dev/null || true
        }
        trap '_remove_test_user; rm -rf "$work"' EXIT
        runuser -u "$user" -- env -i HOME="/home/$user" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
            STARSAIL_TEST_TRACE="${STARSAIL_TEST_TRACE:-}" STARSAIL_TEST_USER="$user" STARSAIL_TEST_OUT="$work/out" bash "$script" "${args[@]}" || status=$?
    fi
    if [ -n "${SHOTS:-}" ]; then mkdir -p "$SHOTS" && cp "$work"/out/*.png "$SHOTS"/ 2>/dev/null || true; fi
    [ "$(id -u)" = 0 ] || rm -rf "$work"
    exit $status
}

# The colour at x,y of a picture file as "r,g,b".
color_at() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
# True when the colour at x,y of the file is within 40 of r,g,b in every channel.
color_near() {
    local c r g b; c=$(color_at "$1" "$2" "$3") || return 1
    IFS=, read -r r g b <<<"$c"
    [ $(( (r-$4)*(r-$4) < 1600 && (g-$5)*(g-$5) < 1600 && (b-$6)*(b-$6) < 1600 )) = 1 ]
}
# Milliseconds since the epoch.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
