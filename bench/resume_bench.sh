#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a resume costs against the whole job: a split with -c into fragments of 16 MiB and a
# merge with -c of that set, each run whole, and each killed (SIGKILL) once 90 % of it is done
# and then run again with --resume; only the resumed run is timed, the check of the part it
# keeps included. Interleaved, medians with the spread (lowest-highest) of RUNS runs, in
# milliseconds, with the source, the fragments and the target in the page cache.
#
#   bench/resume_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
cli=$BENCH_CLI
work=$BENCH_WORK
src="$work/resume.bin"
bench_source "$src"
bytes=$((BENCH_MIB << 20))
count=$(((bytes + (16 << 20) - 1) / (16 << 20)))
whole=$((bytes / (16 << 20) + 1)) # the set's width is that of one more than its whole fragments
width=${#whole}
nine=$((count * 9 / 10))
name=$(printf "resume.bin.%0${width}d" "$nine")

# kill_at CONDITION COMMAND...: starts COMMAND, kills it outright once CONDITION holds.
kill_at() {
    local condition=$1
    shift
    "$@" > /dev/null 2>&1 < /dev/null &
    local pid=$!
    until eval "$condition" || ! kill -0 "$pid" 2> /dev/null; do sleep 0.001; done
    kill -9 "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

whole_split=() resumed_split=() whole_merge=() resumed_merge=()
for ((run = 1; run <= BENCH_RUNS; ++run)); do
    rm -rf "$work/f"
    whole_split+=("$(bench_ms "$cli" split -q -c -b 16M "$src" "$work/f")")
    rm -rf "$work/f"
    kill_at "[[ -e '$work/f/$name' ]]" "$cli" split -q -c -b 16M "$src" "$work/f"
    [[ -e $work/f/resume.bin.partial ]] || { echo "the split ended before the kill" >&2; exit 1; }
    resumed_split+=("$(bench_ms "$cli" split -q --resume -c -b 16M "$src" "$work/f")")
    (cd "$work/f" && sha256sum -c --quiet --ignore-missing resume.bin.sha256) ||
        { echo "the resumed split's set fails its manifest" >&2; exit 1; }

    rm -f "$work/out.bin" "$work/out.bin.partial"
    whole_merge+=("$(bench_ms "$cli" merge -q -c -o "$work/out.bin" "$work/f/resume.bin")")
    rm -f "$work/out.bin" "$work/out.bin.partial"
    kill_at "[[ \$(stat -c %s '$work/out.bin' 2> /dev/null || echo 0) -ge $((bytes / 10 * 9)) ]]" \
        "$cli" merge -q -c -o "$work/out.bin" "$work/f/resume.bin"
    [[ -e $work/out.bin.partial ]] || { echo "the merge ended before the kill" >&2; exit 1; }
    resumed_merge+=("$(bench_ms "$cli" merge -q --resume -c -o "$work/out.bin" "$work/f/resume.bin")")
    cmp -s "$work/out.bin" "$src" || { echo "the resumed merge differs" >&2; exit 1; }
done

echo "Resume at 90 % against the whole job, $BENCH_MIB MiB in fragments of 16 MiB, -c ($BENCH_RUNS runs)"
echo
echo "| job | whole, ms | resumed, ms | resumed / whole |"
echo "|---|---|---|---|"
bench_row "split -c" "${whole_split[@]}" -- "${resumed_split[@]}"
bench_row "merge -c" "${whole_merge[@]}" -- "${resumed_merge[@]}"
