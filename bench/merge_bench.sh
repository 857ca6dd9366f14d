#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The merge from a folder against `cat frag.* > out`, on the same set of fragments.
#
#   bench/merge_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
#
# Makes a file of RAVELIN_BENCH_MIB MiB (1024 by default) of random bytes, splits it into 1 MiB fragments with
# the checksum file and the SHA-256 manifest, then times, RUNS times each (5 by default) and
# in turn: cat of the fragments, the merge, the merge with /TEST (checksum pair and SHA-256 of
# every fragment and of the whole file), the verify (/VERIFY: the same checks, nothing
# written), coreutils `sha256sum -c --ignore-missing` with the manifest in the fragment
# folder (what a user would run instead of the verify), and one SHA-256 stream over the
# source with libcrypto (`openssl dgst`: the whole file's line is such a stream, which no
# number of threads can shorten, so it bounds the merge with /TEST and the verify). Prints
# every time, the medians, and the ratios merge/cat and /TEST over the plain merge, twice:
#
#   cached  the fragments in the page cache, the output left in it: what the program costs in
#           processor and memory, the disk out of the picture;
#   synced  each command followed by sync inside the timing: until the output is on the
#           disk, which is what a user waits for;
#   cold    as synced, with the page cache dropped before each run, so that the fragments
#           come from the disk too. Only with RAVELIN_BENCH_COLD=1, and only as root.
#
# The work folder needs three times the source's size free.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
job=$BENCH_CLI
work=$BENCH_WORK
runs=$BENCH_RUNS
size_mb=$BENCH_MIB

free_mb=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if (( free_mb < 3 * size_mb )); then
    echo "needs $((3 * size_mb)) MB free in $work, has $free_mb" >&2
    exit 2
fi

cd "$work"
echo "job:   $job"
echo "files: $work ($(df -PT . | awk 'NR == 2 { print $2 }'))"
echo "set:   $size_mb MiB in 1 MiB fragments, $runs runs each"

bench_source big.bin
rm -rf frag out # a kept work folder holds the last series' set
mkdir -p frag out
# The program's own split, with the checksum file the /TEST merge verifies against.
"$job" big.bin frag 1024 /SPLIT /TEST < /dev/null
fragments=(frag/big.bin.[0-9]*)
echo "       ${#fragments[@]} fragments, ${fragments[0]##*/} to ${fragments[-1]##*/}"
cat "${fragments[@]}" > /dev/null # into the page cache

# time_ms cached|synced COMMAND...: runs it on a fresh output, with everything before it on the
# disk, so that no run pays for the one before it.
time_ms() {
    local how=$1
    shift
    rm -f out/big.bin
    sync
    [[ $how != cold ]] || echo 3 > /proc/sys/vm/drop_caches
    local start end
    start=$(bench_now_ms)
    "$@"
    [[ $how == cached ]] || sync
    end=$(bench_now_ms)
    bench_calc "$end - $start" %.1f
}

run_cat() { cat "${fragments[@]}" > out/big.bin; }
run_merge() { "$job" out/big.bin frag 0 /MERGE < /dev/null; }
run_test() { "$job" out/big.bin frag 0 /MERGE /TEST < /dev/null 2> out/test.log; }
run_verify() { "$job" out/big.bin frag 0 /VERIFY < /dev/null 2> out/verify.log; }
run_sha256sum() { (cd frag && sha256sum -c --ignore-missing --quiet big.bin.sha256); }
run_stream() { openssl dgst -sha256 big.bin > /dev/null; }

# Correctness first: each way gives the source back.
run_cat && cmp big.bin out/big.bin
rm -f out/big.bin && run_merge && cmp big.bin out/big.bin
rm -f out/big.bin && run_test && cmp big.bin out/big.bin
grep -q "Check sums of the file fragments are equal" out/test.log
grep -q "The SHA-256 of the rebuilt file matches" out/test.log
run_verify && grep -q "fragments are present and intact" out/verify.log

measure() {
    local how=$1 i
    local cat_ms=() merge_ms=() test_ms=() verify_ms=() sum_ms=() stream_ms=()
    for ((i = 1; i <= runs; i++)); do
        cat_ms+=("$(time_ms "$how" run_cat)")
        merge_ms+=("$(time_ms "$how" run_merge)")
        test_ms+=("$(time_ms "$how" run_test)")
        verify_ms+=("$(time_ms "$how" run_verify)")
        [[ ${RAVELIN_BENCH_SHA256SUM:-1} != 1 ]] || sum_ms+=("$(time_ms "$how" run_sha256sum)")
        stream_ms+=("$(time_ms "$how" run_stream)")
    done
    local c m t v u h
    c=$(bench_median "${cat_ms[@]}")
    m=$(bench_median "${merge_ms[@]}")
    t=$(bench_median "${test_ms[@]}")
    v=$(bench_median "${verify_ms[@]}")
    u=$(bench_median "${sum_ms[@]:-0}")
    h=$(bench_median "${stream_ms[@]}")
    echo
    echo "$how:"
    printf '  %-22s %s\n' "cat frag.* > out (ms)" "${cat_ms[*]}"
    printf '  %-22s %s\n' "merge (ms)" "${merge_ms[*]}"
    printf '  %-22s %s\n' "merge /TEST (ms)" "${test_ms[*]}"
    printf '  %-22s %s\n' "verify (ms)" "${verify_ms[*]}"
    printf '  %-22s %s\n' "sha256sum -c (ms)" "${sum_ms[*]:-}"
    printf '  %-22s %s\n' "openssl dgst (ms)" "${stream_ms[*]}"
    awk -v c="$c" -v m="$m" -v t="$t" -v v="$v" -v u="$u" -v h="$h" -v mb="$size_mb" 'BEGIN {
        printf "  median  cat %.0f ms (%.0f MiB/s), merge %.0f ms (%.0f MiB/s), merge /TEST %.0f ms (%.0f MiB/s)\n",
            c, mb * 1000 / c, m, mb * 1000 / m, t, mb * 1000 / t
        printf "  ratio   merge / cat = %.2f, merge /TEST / merge = %.2f (%+.0f%%)\n", m / c, t / m, (t / m - 1) * 100
        printf "  verify %.0f ms, sha256sum -c %.0f ms, one SHA-256 stream %.0f ms (%.2f of the merge)\n", v, u, h, h / m
    }'
}

measure cached
measure synced
[[ ${RAVELIN_BENCH_COLD:-0} != 1 ]] || measure cold
