#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Splits a 1 GiB file into 1 MiB fragments with ravelin-cli and with coreutils split, several
# runs each, interleaved, and prints the medians and their ratio; then ravelin-cli with /TEST
# (the checksum pair and the SHA-256 manifest) against ravelin-cli without, and one SHA-256
# stream over the source with libcrypto (`openssl dgst`, the processor's SHA instructions):
# the manifest's line for the whole file is such a stream, which no number of threads can
# shorten, so it bounds a split with /TEST. A benchmark, not a test: run it on a quiet
# machine.
#
#   bench/split_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
cli=$BENCH_CLI
work=$BENCH_WORK
source="$work/big.bin"
bench_source "$source"

fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; sync; }

t_split=() t_cli=() t_test=() t_sha=()
for ((i = 1; i <= BENCH_RUNS; i++)); do
  fresh; t_split+=("$(bench_ms split -b 1048576 -a 4 -d "$source" "$work/out/big.bin.")")
  fresh; t_cli+=("$(bench_ms "$cli" "$source" "$work/out" 1024 /SPLIT)")
  fresh; t_test+=("$(bench_ms "$cli" "$source" "$work/out" 1024 /SPLIT /TEST)")
  t_sha+=("$(bench_ms openssl dgst -sha256 "$source")")
done
rm -rf "$work/out"

m_split=$(bench_calc "$(bench_median "${t_split[@]}") / 1000")
m_cli=$(bench_calc "$(bench_median "${t_cli[@]}") / 1000")
m_test=$(bench_calc "$(bench_median "${t_test[@]}") / 1000")
m_sha=$(bench_calc "$(bench_median "${t_sha[@]}") / 1000")
printf 'split %d MiB into 1 MiB fragments, median of %d runs\n' "$BENCH_MIB" "$BENCH_RUNS"
printf '  coreutils split -b 1048576   %6.3f s\n' "$m_split"
printf '  ravelin-cli 1024 /SPLIT      %6.3f s   ratio to split %.2f\n' "$m_cli" "$(bench_calc "$m_cli / $m_split" %.2f)"
printf '  ravelin-cli ... /TEST        %6.3f s   ratio to no /TEST %.2f\n' "$m_test" "$(bench_calc "$m_test / $m_cli" %.2f)"
printf '  openssl dgst -sha256 source  %6.3f s   ratio to no /TEST %.2f\n' "$m_sha" "$(bench_calc "$m_sha / $m_cli" %.2f)"
