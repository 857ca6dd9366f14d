#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Recovery data, against what a user would run instead, side by side in one run, medians with
# the spread (lowest-highest) of RUNS runs, in milliseconds:
#   create  ravelin-cli split -c --recovery 10 of the source into 100 fragments, against
#           split -b followed by par2 create -s<fragment size> -c10 (one slice a fragment, as
#           Ravelin writes it);
#   repair  ravelin-cli repair against par2 repair of the same set with 4 fragments missing
#           and 1 damaged (each run on a fresh copy, made untimed).
# The source and the fragments stay in the page cache: what the programs cost, the disk out
# of the picture. A benchmark, not a test; on a busy machine give more runs.
#
#   bench/recovery_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
command -v par2 > /dev/null || { echo "par2 is missing: scripts/setup.sh" >&2; exit 2; }
cli=$BENCH_CLI
work=$BENCH_WORK
src="$work/big.bin"
bench_source "$src"
bytes=$(stat -c %s "$src")
kib=$(((bytes / 100 + 1023) / 1024)) # 100 fragments, the last one short
size=$((kib * 1024))

fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }
by_hand() {
    split -b "$size" -d -a 3 "$src" "$work/out/big.bin." &&
        (cd "$work/out" && par2 create -q -q -s"$size" -c10 big.bin.par2 big.bin.[0-9]*)
}
damage() { # 4 missing, 1 damaged, in a fresh copy of the set
    rm -rf "$work/copy" && cp -r "$work/set" "$work/copy" &&
        rm "$work/copy/big.bin."{001,030,070,100} &&
        printf 'damage' | dd of="$work/copy/big.bin.050" bs=1 seek=1000 conv=notrunc 2> /dev/null
}
check() { # the set in the copy joins to the source again (par2 keeps a damaged file as NAME.1)
    cat "$work/copy"/big.bin.[0-9][0-9][0-9] | cmp -s - "$src" || { echo "repair failed" >&2; exit 1; }
}

echo "recovery data, ms, median (lowest-highest) of $BENCH_RUNS runs; $((bytes >> 20)) MiB in 100 fragments of $kib KiB, K = 10; load $(cut -d' ' -f1 /proc/loadavg), $(nproc) processors"
t_hand=() t_cli=()
for ((i = 1; i <= BENCH_RUNS; i++)); do
    fresh; t_hand+=("$(bench_ms by_hand)")
    fresh; t_cli+=("$(bench_ms "$cli" split -q -c --recovery 10 -b "${kib}K" "$src" "$work/out")")
done
(cd "$work/out" && par2 verify -q big.bin.par2 > /dev/null) || { echo "par2 refused the set" >&2; exit 1; }
rm -rf "$work/set" && mv "$work/out" "$work/set"
echo
echo "| create | split + par2 create | ravelin-cli split --recovery | ratio |"
echo "|---|---|---|---|"
bench_row "1 GiB, 100 fragments, K = 10" "${t_hand[@]}" -- "${t_cli[@]}"

t_par2=() t_repair=()
for ((i = 1; i <= BENCH_RUNS; i++)); do
    damage; t_par2+=("$(bench_ms sh -c "cd '$work/copy' && par2 repair -q -q big.bin.par2")")
    check
    damage; t_repair+=("$(bench_ms "$cli" repair -q "$work/copy/big.bin")")
    check
done
echo
echo "| repair | par2 repair | ravelin-cli repair | ratio |"
echo "|---|---|---|---|"
bench_row "4 missing, 1 damaged" "${t_par2[@]}" -- "${t_repair[@]}"
rm -rf "$work/set" "$work/copy" "$work/out"
