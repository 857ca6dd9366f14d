#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The merge from a folder, every figure of it in one run, interleaved, medians with the spread
# (lowest-highest) of RUNS runs, in milliseconds. The parts (RAVELIN_BENCH_PARTS, all by
# default):
#   sizes  ravelin-cli against `cat frag.* > out` at fragments of 1 KB, 4 KB, 64 KB, 1 MiB and
#          16 MiB;
#   test   with /TEST against without, at the same sizes;
#   move   with /MOVE against the plain merge followed by one `sync`, and against what a user
#          would type instead (cat, sync, rm of the fragments), at 100,000 fragments of 1 KB
#          and at 1 GiB in fragments of 1 MiB; each run that removes fragments takes a fresh
#          set, cut and flushed untimed;
#   sha256 at 1 MiB fragments, where the set has a SHA-256 manifest: the plain merge, with
#          /TEST on the checksum file alone (the manifest moved aside) and with both, the verify (/VERIFY: the same checks, nothing written), coreutils
#          `sha256sum -c --ignore-missing` in the fragment folder (what a user would run
#          instead of the verify), and one SHA-256 stream over the source with libcrypto
#          (`openssl dgst`: the whole file's line is such a stream, which no number of threads
#          can shorten, so it bounds the merge with /TEST and the verify);
#   memory the largest resident set of the merge of 100,000 fragments with /TEST;
#   small  at 1 KB, 4 KB and 64 KB, where fragments are read in batches through io_uring: the
#          merge against `cat`, and the verify (/VERIFY) against `sha256sum -c --ignore-missing`
#          in the fragment folder, each also with RAVELIN_PLAIN_READS=1 (the plain loop, as where
#          the kernel refuses io_uring); then, once each, the system calls per fragment
#          (`strace -c -f`) and the io_uring submissions, which strace counts as io_uring_enter
#          (the operations inside them it does not see).
# sizes and test run with the fragments in the page cache and the output left in it: what the
# program costs, the disk out of the picture. The sets are the program's own splits, with
# the checksum file: of a source of 100,000 KB at 1 KB and 4 KB (100,000 and 25,000
# fragments), of one of RAVELIN_BENCH_MIB MiB at the other sizes. The work folder needs
# four times that free. A benchmark, not a test; on a busy machine give more runs.
#
#   bench/merge_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
cli=$BENCH_CLI
work=$BENCH_WORK
big="$work/big.bin"
small="$work/small/big.bin" # the same name: the merge finds fragments by the target's name
mkdir -p "$work/small"
bench_source "$big"
head -c $((100000 * 1024)) /dev/urandom > "$small"
started=$(date +%s)
# A set of 100,000 names is longer than the arguments of one command may be by default.
ulimit -s $((64 * 1024))

cd "$work"
mkdir -p out
source_of() { if (($1 > 4)); then echo big.bin; else echo small/big.bin; fi; }
cut_set() { # KB FOLDER: the program's own split of the source for KB, with the checksum file
    rm -rf "$2"
    "$cli" "$(source_of "$1")" "$2" "$1" /SPLIT /TEST < /dev/null > /dev/null 2>&1
}
fresh() { rm -f out/big.bin; sync; }
# The names are listed before the timing, as a shell's glob would hand them to cat: the cost of
# expanding 100,000 names is the shell's, not cat's.
names=()
list_set() { names=("$1"/big.bin.[0-9]*); }
run_cat() { cat "${names[@]}" > out/big.bin; }
run_merge() { "$cli" out/big.bin "$1" 0 /MERGE "${@:2}"; }
same() { cmp -s out/big.bin "$(source_of "$1")" || { echo "wrong merge" >&2; exit 1; }; }
fs_type=$(df -PT . | awk 'NR == 2 { print $2 }')

echo "merge, ms, median (lowest-highest) of $BENCH_RUNS runs ($BENCH_MOVE_RUNS with /MOVE); $fs_type in $work, load $(cut -d' ' -f1 /proc/loadavg)"
declare -A plain tests
sizes=(1 4 64 1024 16384)
if bench_part sizes || bench_part test; then
    rows=()
    for kb in "${sizes[@]}"; do
        cut_set "$kb" "frag$kb"
        list_set "frag$kb"
        t_cat=() t_cli=() t_test=()
        for ((i = 1; i <= BENCH_RUNS; i++)); do
            if bench_part sizes; then fresh; t_cat+=("$(bench_ms run_cat)"); fi
            fresh; t_cli+=("$(bench_ms run_merge "frag$kb")")
            [[ $i -gt 1 ]] || same "$kb"
            if bench_part test; then
                fresh; t_test+=("$(bench_ms run_merge "frag$kb" /TEST)")
                [[ $i -gt 1 ]] || same "$kb"
            fi
        done
        ! bench_part sizes || rows+=("$(bench_row "${#names[@]} of $kb KB" "${t_cat[@]}" -- "${t_cli[@]}")")
        plain[$kb]="${t_cli[*]}"
        tests[$kb]="${t_test[*]}"
        ((kb == 1 || kb == 1024)) || rm -rf "frag$kb"
    done
    if bench_part sizes; then
        echo
        echo "| fragments | cat | ravelin-cli | ratio |"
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
    echo "| fragments | ravelin-cli, then sync | cat, sync, rm, sync | with /MOVE | cat…rm / first | /MOVE / first | /MOVE / cat…rm |"
    echo "|---|---|---|---|---|---|---|"
    for kb in 1 1024; do
        [[ -d frag$kb ]] || cut_set "$kb" "frag$kb"
        t_sync=() t_user=() t_move=()
        for ((i = 1; i <= BENCH_MOVE_RUNS; i++)); do
            fresh; t_sync+=("$(bench_ms sh -c '"$1" out/big.bin "$2" 0 /MERGE && sync' - "$cli" "frag$kb")")
            cut_set "$kb" moved
            list_set moved
            fresh; t_user+=("$(bench_ms sh -c 'cat "$@" > out/big.bin && sync && rm -f "$@" && sync' - "${names[@]}")")
            same "$kb"
            cut_set "$kb" moved
            fresh; t_move+=("$(bench_ms "$cli" out/big.bin moved 0 /MERGE /MOVE)")
            [[ -z $(find moved -name 'big.bin.[0-9]*' -print -quit) ]] ||
                { echo "/MOVE kept fragments" >&2; exit 1; }
            same "$kb"
        done
        list_set "frag$kb"
        row=$(bench_row "${#names[@]} of $kb KB" "${t_sync[@]}" -- "${t_user[@]}" -- "${t_move[@]}")
        echo "$row $(bench_calc "$(bench_median "${t_move[@]}") / $(bench_median "${t_user[@]}")" %.2f) |"
    done
fi

! bench_part sha256 || [[ -d frag1024 ]] || cut_set 1024 frag1024
manifest=frag1024/big.bin.sha256
if bench_part sha256 && [[ -f $manifest ]] && command -v openssl > /dev/null; then
    # Correctness first: both say what they found.
    fresh
    "$cli" out/big.bin frag1024 0 /MERGE /TEST < /dev/null 2>&1 |
        grep -q "The SHA-256 of the rebuilt file matches" || { echo "/TEST: no SHA-256 match" >&2; exit 1; }
    same 1024
    "$cli" out/big.bin frag1024 0 /VERIFY < /dev/null 2>&1 |
        grep -q "fragments are present and intact" || { echo "/VERIFY: not intact" >&2; exit 1; }
    t_cli=() t_pair=() t_test=() t_verify=() t_sum=() t_stream=()
    for ((i = 1; i <= BENCH_RUNS; i++)); do
        fresh; t_cli+=("$(bench_ms run_merge frag1024)")
        # Without the manifest /TEST checks the checksum file alone: the pair's own cost.
        mv "$manifest" frag1024/hidden
        fresh; t_pair+=("$(bench_ms run_merge frag1024 /TEST)")
        mv frag1024/hidden "$manifest"
        fresh; t_test+=("$(bench_ms run_merge frag1024 /TEST)")
        [[ $i -gt 1 ]] || same 1024
        fresh; t_verify+=("$(bench_ms "$cli" out/big.bin frag1024 0 /VERIFY)")
        t_sum+=("$(bench_ms sh -c 'cd frag1024 && sha256sum -c --ignore-missing --quiet big.bin.sha256')")
        t_stream+=("$(bench_ms openssl dgst -sha256 big.bin)")
    done
    echo
    echo "| 1 MiB fragments | ravelin-cli | /TEST, checksum file only | /TEST | /VERIFY | sha256sum -c | openssl dgst -sha256 | ratios to the first: pair only | /TEST | /VERIFY | sha256sum | openssl |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    bench_row "$(find frag1024 -name 'big.bin.[0-9]*' | wc -l)" "${t_cli[@]}" -- "${t_pair[@]}" -- \
        "${t_test[@]}" -- "${t_verify[@]}" -- "${t_sum[@]}" -- "${t_stream[@]}"
fi

if bench_part small; then
    merge_rows=() verify_rows=() call_rows=()
    plain() {
        local RAVELIN_PLAIN_READS=1
        export RAVELIN_PLAIN_READS
        "$@"
    }
    run_verify() { "$cli" out/big.bin "$1" 0 /VERIFY; }
    run_sum() { (cd "$1" && sha256sum -c --ignore-missing --quiet big.bin.sha256); }
    # The calls of one run of COMMAND per fragment of a set of COUNT: "calls (enters)".
    calls_of() {
        local count=$1 log
        shift
        log=$(mktemp)
        strace -f -c -o "$log" "$@" > /dev/null 2>&1 < /dev/null || true
        awk -v n="$count" '$NF == "total" { t = $4 } $NF == "io_uring_enter" { e = $4 }
            END { printf "%.2f (%.3f)", t / n, e / n }' "$log"
        rm -f "$log"
    }
    for kb in 1 4 64; do
        cut_set "$kb" "frag$kb"
        list_set "frag$kb"
        "$cli" out/big.bin "frag$kb" 0 /VERIFY < /dev/null 2>&1 |
            grep -q "fragments are present and intact" || { echo "/VERIFY: not intact" >&2; exit 1; }
        t_cat=() t_cli=() t_plain=() t_sum=() t_verify=() t_vplain=()
        for ((i = 1; i <= BENCH_RUNS; i++)); do
            fresh; t_cat+=("$(bench_ms run_cat)")
            fresh; t_cli+=("$(bench_ms run_merge "frag$kb")")
            [[ $i -gt 1 ]] || same "$kb"
            fresh; t_plain+=("$(bench_ms plain run_merge "frag$kb")")
            [[ $i -gt 1 ]] || same "$kb"
            t_sum+=("$(bench_ms run_sum "frag$kb")")
            t_verify+=("$(bench_ms run_verify "frag$kb")")
            t_vplain+=("$(bench_ms plain run_verify "frag$kb")")
        done
        merge_rows+=("$(bench_row "${#names[@]} of $kb KB" "${t_cat[@]}" -- "${t_cli[@]}" -- "${t_plain[@]}")")
        verify_rows+=("$(bench_row "${#names[@]} of $kb KB" "${t_sum[@]}" -- "${t_verify[@]}" -- "${t_vplain[@]}")")
        if command -v strace > /dev/null; then
            n=${#names[@]}
            fresh; c_cat=$(calls_of "$n" sh -c 'cat "$@" > out/big.bin' - "${names[@]}")
            fresh; c_cli=$(calls_of "$n" "$cli" out/big.bin "frag$kb" 0 /MERGE)
            fresh; c_plain=$(calls_of "$n" env RAVELIN_PLAIN_READS=1 "$cli" out/big.bin "frag$kb" 0 /MERGE)
            c_sum=$(calls_of "$n" sh -c 'cd "$1" && sha256sum -c --ignore-missing --quiet big.bin.sha256' - "frag$kb")
            c_verify=$(calls_of "$n" "$cli" out/big.bin "frag$kb" 0 /VERIFY)
            c_vplain=$(calls_of "$n" env RAVELIN_PLAIN_READS=1 "$cli" out/big.bin "frag$kb" 0 /VERIFY)
            call_rows+=("| $n of $kb KB | $c_cat | $c_cli | $c_plain | $c_sum | $c_verify | $c_vplain |")
        fi
        ((kb == 1)) || rm -rf "frag$kb"
    done
    echo
    echo "| fragments | cat | ravelin-cli | plain reads | ratio | plain reads / cat |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${merge_rows[@]}"
    echo
    echo "| fragments | sha256sum -c | /VERIFY | plain reads | ratio | plain reads / sha256sum |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${verify_rows[@]}"
    if ((${#call_rows[@]})); then
        echo
        echo "system calls per fragment (io_uring submissions per fragment), strace -c -f:"
        echo "| fragments | cat | merge | merge, plain reads | sha256sum -c | /VERIFY | /VERIFY, plain reads |"
        echo "|---|---|---|---|---|---|---|"
        printf '%s\n' "${call_rows[@]}"
    fi
fi

if bench_part memory; then
    [[ -d frag1 ]] || cut_set 1 frag1
    fresh
    echo
    echo "largest resident set of the merge of 100,000 fragments with /TEST: $(
        /usr/bin/time -f %M "$cli" out/big.bin frag1 0 /MERGE /TEST 2>&1 > /dev/null < /dev/null | tail -1) KB"
fi
rm -rf out moved frag1 frag1024
echo "took $(($(date +%s) - started)) s"
