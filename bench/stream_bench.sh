#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ravelin-cli at either end of a pipe, against what a user would pipe instead, every figure in
# one run, interleaved, medians with the spread (lowest-highest) of RUNS runs, in milliseconds:
#   split  `cat SOURCE | ravelin-cli split -b 1M --name NAME -` against `cat SOURCE | split -b 1M -`;
#   merge  `ravelin-cli merge -o - | cat > /dev/null` against `cat FRAGMENTS | cat > /dev/null`;
#   check  `ravelin-cli merge -c -o - | cat > /dev/null` (each fragment checked, pair and
#          SHA-256, before it goes out) against `openssl dgst -sha256` of the same bytes, one
#          SHA-256 stream with the processor's SHA instructions.
# The source (RAVELIN_BENCH_MIB MiB) and the fragments stay in the page cache: what the program
# costs, the disk out of the picture. A benchmark, not a test.
#
#   bench/stream_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
cli=$BENCH_CLI
work=$BENCH_WORK
src="$work/big.bin"
bench_source "$src"
command -v openssl > /dev/null || { echo "openssl is missing: scripts/setup.sh" >&2; exit 2; }

fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }
export cli src work
echo "streams, ms, median (lowest-highest) of $BENCH_RUNS runs; $BENCH_MIB MiB in fragments of 1 MiB; load $(cut -d' ' -f1 /proc/loadavg)"

# The set the merges read, made once and checked against the source.
rm -rf "$work/set"
"$cli" split -q -c -b 1M --name big.bin - "$work/set" < "$src"
"$cli" merge -q -c -o - "$work/set/big.bin" | cmp -s - "$src" || { echo "wrong set" >&2; exit 1; }

t_split=() t_ours=() t_cat=() t_merge=() t_sha=() t_check=()
for ((i = 1; i <= BENCH_RUNS; i++)); do
    if bench_part split; then
        fresh; t_split+=("$(bench_ms bash -c 'set -o pipefail; cat "$src" | split -b 1M -d -a 5 - "$work/out/big.bin."')")
        fresh; t_ours+=("$(bench_ms bash -c 'set -o pipefail; cat "$src" | "$cli" split -q -b 1M --name big.bin - "$work/out"')")
    fi
    if bench_part merge; then
        t_cat+=("$(bench_ms bash -c 'set -o pipefail; cat "$work"/set/big.bin.[0-9]* | cat > /dev/null')")
        t_merge+=("$(bench_ms bash -c 'set -o pipefail; "$cli" merge -q -o - "$work/set/big.bin" | cat > /dev/null')")
    fi
    if bench_part check; then
        t_sha+=("$(bench_ms openssl dgst -sha256 "$src")")
        t_check+=("$(bench_ms bash -c 'set -o pipefail; "$cli" merge -q -c -o - "$work/set/big.bin" | cat > /dev/null')")
    fi
done
echo
echo "| job | the other tool | ravelin-cli | ratio |"
echo "|---|---|---|---|"
! bench_part split || bench_row "split from a pipe (split -b)" "${t_split[@]}" -- "${t_ours[@]}"
! bench_part merge || bench_row "merge to a pipe (cat)" "${t_cat[@]}" -- "${t_merge[@]}"
! bench_part check || bench_row "merge -c to a pipe (openssl dgst -sha256)" "${t_sha[@]}" -- "${t_check[@]}"
