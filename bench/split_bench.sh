#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The split into a folder, every figure of it in one run, interleaved, medians with the spread
# (lowest-highest) of RUNS runs, in milliseconds. The parts (RAVELIN_BENCH_PARTS, all by
# default):
#   sizes  ravelin-cli against `split -b` at fragments of 1 KB, 4 KB, 64 KB, 1 MiB and 16 MiB;
#   test   with /TEST against without, at the same sizes;
#   move   with /MOVE against the plain split followed by one `sync`, and against what a user
#          would type instead (split -b, sync, rm of the source, sync), at 100,000 fragments of
#          1 KB and at 1 GiB in fragments of 1 MiB (the runs that remove take a fresh copy of
#          the source, made and flushed untimed);
#   sha256 where openssl is there: at 1 MiB fragments, the plain split, the split with /TEST
#          and one SHA-256 stream over the source with libcrypto (`openssl dgst`, the
#          processor's SHA instructions): where /TEST writes a SHA-256 manifest, its line for
#          the whole file is such a stream, which no number of threads can shorten, so it
#          bounds a split with /TEST;
#   memory the largest resident set of the split into 100,000 fragments with /TEST.
# sizes and test run with the source in the page cache and the fragments left in it: what the
# program costs, the disk out of the picture. The 1 KB and 4 KB sizes cut a source of
# 100,000 KB (100,000 and 25,000 fragments), the others one of RAVELIN_BENCH_MIB MiB.
# A benchmark, not a test; on a busy machine give more runs.
#
#   bench/split_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
cli=$BENCH_CLI
work=$BENCH_WORK
big="$work/big.bin"
small="$work/small.bin"
bench_source "$big"
head -c $((100000 * 1024)) /dev/urandom > "$small"
started=$(date +%s)

fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; sync; }
source_of() { if (($1 > 4)); then echo "$big"; else echo "$small"; fi; }
same() { # the fragments joined give the source back
    find "$work/out" -name '*.[0-9]*' | sort -V | xargs cat | cmp -s - "$1" ||
        { echo "wrong fragments" >&2; exit 1; }
}
count_of() { echo $((($(stat -c %s "$1") + $2 * 1024 - 1) / ($2 * 1024))); }
fs_type=$(df -PT "$work" | awk 'NR == 2 { print $2 }')

echo "split, ms, median (lowest-highest) of $BENCH_RUNS runs ($BENCH_MOVE_RUNS with /MOVE); $fs_type in $work, load $(cut -d' ' -f1 /proc/loadavg)"
declare -A plain tests
sizes=(1 4 64 1024 16384)
if bench_part sizes || bench_part test; then
    rows=()
    for kb in "${sizes[@]}"; do
        src=$(source_of "$kb")
        t_split=() t_cli=() t_test=()
        for ((i = 1; i <= BENCH_RUNS; i++)); do
            if bench_part sizes; then
                fresh; t_split+=("$(bench_ms split -b $((kb * 1024)) -a 6 -d "$src" "$work/out/big.bin.")")
            fi
            fresh; t_cli+=("$(bench_ms "$cli" "$src" "$work/out" "$kb" /SPLIT)")
            [[ $i -gt 1 ]] || same "$src"
            if bench_part test; then
                fresh; t_test+=("$(bench_ms "$cli" "$src" "$work/out" "$kb" /SPLIT /TEST)")
                [[ $i -gt 1 ]] || same "$src"
            fi
        done
        ! bench_part sizes || rows+=("$(bench_row "$(count_of "$src" "$kb") of $kb KB" "${t_split[@]}" -- "${t_cli[@]}")")
        plain[$kb]="${t_cli[*]}"
        tests[$kb]="${t_test[*]}"
    done
    if bench_part sizes; then
        echo
        echo "| fragments | split -b | ravelin-cli | ratio |"
        echo "|---|---|---|---|"
        printf '%s\n' "${rows[@]}"
    fi
    if bench_part test; then
        echo
        echo "| fragments | ravelin-cli | with /TEST | ratio |"
        echo "|---|---|---|---|"
        for kb in "${sizes[@]}"; do
            # shellcheck disable=SC2086 # lists of numbers
            bench_row "$kb KB" ${plain[$kb]} -- ${tests[$kb]}
        done
    fi
fi

if bench_part move; then
    echo
    echo "| fragments | ravelin-cli, then sync | split -b, sync, rm, sync | with /MOVE | split…rm / first | /MOVE / first | /MOVE / split…rm |"
    echo "|---|---|---|---|---|---|---|"
    moved="$work/moved.bin"
    for kb in 1 1024; do
        src=$(source_of "$kb")
        t_sync=() t_user=() t_move=()
        for ((i = 1; i <= BENCH_MOVE_RUNS; i++)); do
            fresh; t_sync+=("$(bench_ms sh -c '"$1" "$2" "$3" "$4" /SPLIT && sync' - "$cli" "$src" "$work/out" "$kb")")
            cp "$src" "$moved"
            fresh; t_user+=("$(bench_ms sh -c 'split -b "$1" -a 6 -d "$2" "$3" && sync && rm "$2" && sync' - \
                $((kb * 1024)) "$moved" "$work/out/moved.bin.")")
            cp "$src" "$moved"
            fresh; t_move+=("$(bench_ms "$cli" "$moved" "$work/out" "$kb" /SPLIT /MOVE)")
            [[ ! -e $moved ]] || { echo "/MOVE kept the source" >&2; exit 1; }
            [[ $i -gt 1 ]] || same "$src"
        done
        row=$(bench_row "$(count_of "$src" "$kb") of $kb KB" "${t_sync[@]}" -- "${t_user[@]}" -- "${t_move[@]}")
        echo "$row $(bench_calc "$(bench_median "${t_move[@]}") / $(bench_median "${t_user[@]}")" %.2f) |"
    done
fi

if bench_part sha256 && command -v openssl > /dev/null; then
    t_cli=() t_test=() t_stream=()
    for ((i = 1; i <= BENCH_RUNS; i++)); do
        fresh; t_cli+=("$(bench_ms "$cli" "$big" "$work/out" 1024 /SPLIT)")
        fresh; t_test+=("$(bench_ms "$cli" "$big" "$work/out" 1024 /SPLIT /TEST)")
        t_stream+=("$(bench_ms openssl dgst -sha256 "$big")")
    done
    echo
    echo "| 1 MiB fragments | ravelin-cli | with /TEST | openssl dgst -sha256 | ratios to the first: /TEST | openssl |"
    echo "|---|---|---|---|---|---|"
    bench_row "$(count_of "$big" 1024)" "${t_cli[@]}" -- "${t_test[@]}" -- "${t_stream[@]}"
fi

if bench_part memory; then
    fresh
    echo
    echo "largest resident set of the split into 100,000 fragments with /TEST: $(
        /usr/bin/time -f %M "$cli" "$small" "$work/out" 1 /SPLIT /TEST 2>&1 > /dev/null < /dev/null | tail -1) KB"
fi
rm -rf "$work/out"
echo "took $(($(date +%s) - started)) s"
