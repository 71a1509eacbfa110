#!/usr/bin/env bash
# A short fuzzing run of the link fuzzer on a copy of the seed corpus; fails on any crash,
# sanitizer report, broken rule or hang.
#   bash fuzz/smoke.sh build-fuzz/fuzz/link_fuzzer [seconds]
# The length of the run is the second argument, or QUARVEL_FUZZ_SECONDS, or 60 seconds.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 <link_fuzzer binary> [seconds]" >&2
    exit 2
fi
fuzzer=$(realpath "$1")
seconds=${2:-${QUARVEL_FUZZ_SECONDS:-60}}
corpus=$(cd "$(dirname "$0")/corpus" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvel-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/artifacts"
cp "$corpus"/* "$work/corpus/"

# Every seed must run clean before any mutation.
"$fuzzer" -runs=0 -max_len=4096 -timeout=30 "$work/corpus" >"$work/seeds.log" 2>&1 || {
    cat "$work/seeds.log" >&2
    echo "link fuzzer: a seed of fuzz/corpus fails" >&2
    exit 1
}

status=0
"$fuzzer" "$work/corpus" -max_total_time="$seconds" -max_len=4096 -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    >"$work/fuzz.log" 2>&1 || status=$?
grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' \
    "$work/fuzz.log" || true
if [ "$status" -ne 0 ] || ls "$work/artifacts/"* >/dev/null 2>&1; then
    tail -n 60 "$work/fuzz.log" >&2
    keep=$(mktemp -d "${TMPDIR:-/tmp}/quarvel-fuzz-finding-XXXXXX")
    cp "$work/artifacts/"* "$keep/" 2>/dev/null || true
    echo "link fuzzer: found a failing input (kept in $keep); reproduce with: $fuzzer <file>" >&2
    exit 1
fi
echo "link fuzzer: ${seconds} s smoke run clean"
