#!/usr/bin/env bash
# A long fuzzing run of the link fuzzer in ELM327 mode, in pieces: each piece is a fresh
# libFuzzer process on the same growing corpus, so that no piece's memory grows without end,
# and the run goes on until the ELM327-mode connections of all pieces reach the target.
#   bash fuzz/long_run.sh <link_fuzzer binary> <work directory> [connections] [piece seconds]
# The work directory keeps the corpus, each piece's log and any failing input; a second call
# with the same directory goes on where the first stopped. Fails on the first finding.
set -euo pipefail

if [ $# -lt 2 ] || [ ! -x "$1" ]; then
    echo "usage: $0 <link_fuzzer binary> <work directory> [connections] [piece seconds]" >&2
    exit 2
fi
fuzzer=$(realpath "$1")
work=$2
target=${3:-500000}
piece_seconds=${4:-600}
seeds=$(cd "$(dirname "$0")/corpus" && pwd)

mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
# The run starts from the adapter transcripts only; mutations may still switch an input to the
# K-line link, and those connections are counted apart.
if [ -z "$(ls -A "$work/corpus")" ]; then cp "$seeds"/elm327_* "$work/corpus/"; fi

# The ELM327-mode connections the pieces so far made, from the tallies they printed.
elm327_connections() {
    cat "$work"/logs/piece-*.log 2>/dev/null |
        awk '/^link_fuzzer: +[0-9]+ connections ended ELM327 link:/ { n += $2 } END { print n + 0 }'
}

piece=$(ls "$work/logs" | wc -l)
while [ "$(elm327_connections)" -lt "$target" ]; do
    piece=$((piece + 1))
    log=$(printf '%s/logs/piece-%03d.log' "$work" "$piece")
    status=0
    "$fuzzer" "$work/corpus" -max_total_time="$piece_seconds" -max_len=4096 -timeout=30 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        >"$log" 2>&1 || status=$?
    echo "piece $piece: exit $status, $(elm327_connections) ELM327-mode connections so far"
    if [ "$status" -ne 0 ] || ls "$work/artifacts/"* >/dev/null 2>&1; then
        tail -n 60 "$log" >&2
        echo "link fuzzer: found a failing input (kept in $work/artifacts)" >&2
        exit 1
    fi
done

# The whole run's tally: every ending summed over the pieces, and the longest connection.
cat "$work"/logs/piece-*.log |
    awk '/^link_fuzzer: +[0-9]+ connections ended/ {
             n = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); endings[$0] += n; total += n }
         /^link_fuzzer: longest connection/ { if ($4 > longest) longest = $4 }
         /^stat::slowest_unit_time_sec/ { if ($2 > slowest) slowest = $2 }
         END {
             for (e in endings) printf "%9d %s\n", endings[e], e
             printf "%9d connections in all; the longest %.1f s of virtual time; the slowest input %d s of real time\n", total, longest, slowest
         }' | sort -rn
