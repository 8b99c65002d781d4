# Sourced by the desktop tests.
fail() { echo "FAIL: $*"; exit 1; }

# Waits up to $1 seconds (a hang guard, not a timing check) until the command that follows succeeds.
within() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}
