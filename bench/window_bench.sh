#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares a 1 GiB split started from the window with the same split in the terminal front
# end. The window runs under Qt's offscreen platform, started unattended exactly as a user's
# script would start it: ravelin big frag 1024 /SPLIT /QUIT.
#
#   bench/window_bench.sh [BUILD_DIR] [RUNS]     (the environment: see bench/bench_lib.sh)
#
# Each front end runs RUNS times (default 5), alternating, and the median wall time of each is
# reported. Each is also timed on a 2 MiB source: the difference is the job's own time,
# without the start-up that a window has and a terminal has not (Qt's start and the 200 ms
# before an unattended job starts).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
runs=$BENCH_RUNS
mib=$BENCH_MIB
work=$BENCH_WORK
window="$BENCH_BUILD/gui/ravelin"
cli=$BENCH_CLI
bench_need "$window"

big_file="$work/big.zip"
small_file="$work/small.zip"
bench_source "$big_file"
head -c $((2 * 1048576)) "$big_file" >"$small_file"

# One timed split of $source_file; prints the seconds it took. The fragments go before the
# next run.
time_split() {
    local start end status
    rm -rf "$work/frag"
    sync
    start=$(bench_now_ms)
    set +e
    QT_QPA_PLATFORM=offscreen "$@" "$source_file" "$work/frag" 1024 /SPLIT /QUIT \
        >/dev/null 2>&1 </dev/null
    status=$?
    set -e
    end=$(bench_now_ms)
    if [[ $status -ne 0 ]]; then
        echo "$1 ended with status $status" >&2
        exit 1
    fi
    local base
    base=$(basename "$source_file")
    if [[ $(cat "$work/frag/$base".* | cmp - "$source_file" >/dev/null && echo same) != same ]]; then
        echo "$1 did not cut the source correctly" >&2
        exit 1
    fi
    bench_calc "($end - $start) / 1000" %.4f
}
calc() { bench_calc "$1"; }

window_times=() window_small=()
cli_times=() cli_small=()
for ((i = 1; i <= runs; i++)); do
    source_file=$big_file
    window_times+=("$(time_split "$window")")
    cli_times+=("$(time_split "$cli")")
    source_file=$small_file
    window_small+=("$(time_split "$window")")
    cli_small+=("$(time_split "$cli")")
    echo "run $i: window ${window_times[-1]} s (2 MiB: ${window_small[-1]} s)" \
        "terminal ${cli_times[-1]} s (2 MiB: ${cli_small[-1]} s)"
done

w=$(bench_median "${window_times[@]}")
ws=$(bench_median "${window_small[@]}")
printf 'window   %s: median %.3f s for %d MiB, %.3f s for 2 MiB, job alone %.3f s\n' \
    "$window" "$w" "$mib" "$ws" "$(calc "$w - $ws")"
c=$(bench_median "${cli_times[@]}")
cs=$(bench_median "${cli_small[@]}")
printf 'terminal %s: median %.3f s for %d MiB, %.3f s for 2 MiB, job alone %.3f s\n' \
    "$cli" "$c" "$mib" "$cs" "$(calc "$c - $cs")"
printf 'window / terminal: %.3f whole run, %.3f job alone\n' "$(calc "$w / $c")" \
    "$(calc "($w - $ws) / ($c - $cs)")"
