#!/bin/sh
# Runs the given test program with its arguments as a user without privileges. The checks of
# a port the user may not open (permission denied, the group that would help) skip as root,
# who opens any device; so as root the program is copied where any user may run it and run
# as "nobody". Fails when any test skipped or none ran, so the checks cannot pass unseen.
set -eu
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
    output=$("$program" "$@" 2>&1) || { printf '%s\n' "$output"; exit 1; }
else
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    cp "$program" "$scratch/"
    chmod 755 "$scratch" "$scratch/$(basename "$program")"
    output=$(cd "$scratch" && setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
        "./$(basename "$program")" "$@" 2>&1) || { printf '%s\n' "$output"; exit 1; }
fi
printf '%s\n' "$output"
if printf '%s\n' "$output" | grep -q '\[  SKIPPED \]'; then
    echo "a test skipped although it ran without privileges" >&2
    exit 1
fi
printf '%s\n' "$output" | grep -q '\[  PASSED  \] [1-9]' || { echo "no test ran" >&2; exit 1; }
