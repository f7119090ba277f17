#!/bin/sh
# run.sh BUILD_FOLDER SECONDS [TARGET...]
# Runs the fuzz targets side by side. Each keeps its corpus, its log and what it finds in BUILD_FOLDER/runs/TARGET.
set -eu

build=$1 seconds=$2
shift 2
seeds=$(dirname "$0")/seeds
targets=${*:-$(ls "$seeds")}

# The stores flush every file that they save, which is slow on a disk.
TMPDIR=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
export TMPDIR UBSAN_OPTIONS=print_stacktrace=1
jobs=
trap 'rm -rf "$TMPDIR"' EXIT
trap 'kill $jobs; exit 130' INT TERM

for target in $targets; do
    run=$build/runs/$target
    mkdir -p "$run/corpus"
    TELLERWORK_FUZZ_TARGET=$target "$build/tests/fuzzer" -max_total_time="$seconds" -max_len=8192 -len_control=20 \
        -timeout=25 -print_funcs=0 -print_final_stats=1 -artifact_prefix="$run/" \
        "$run/corpus" "$seeds/$target" >"$run/log" 2>&1 &
    jobs="$jobs $!"
done

status=0
set -- $jobs
for target in $targets; do
    log=$build/runs/$target/log
    outcome="nothing found"
    wait "$1" || { outcome="FAILED, see $log"; status=1; }
    echo "$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions, $outcome"
    shift
done
exit $status
