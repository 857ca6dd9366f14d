#!/usr/bin/env bash
# Splits a 1 GiB file into 1 MiB fragments with ravelin-cli and with coreutils split, several
# runs each, interleaved, and prints the medians and their ratio; then ravelin-cli with /TEST
# (the checksum pair and the SHA-256 manifest) against ravelin-cli without, and one SHA-256
# stream over the source with libcrypto (`openssl dgst`, the processor's SHA instructions):
# the manifest's line for the whole file is such a stream, which no number of threads can
# shorten, so it bounds a split with /TEST. A benchmark, not a test: run it on a quiet
# machine.
#   bench/split_bench.sh [RUNS] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ravelin-bench-XXXXXX")}
cli=build/cli/ravelin-cli
[ -x "$cli" ] || { echo "build first: scripts/setup.sh" >&2; exit 1; }

mkdir -p "$work"
source="$work/big.bin"
[ -f "$source" ] || head -c $((1 << 30)) /dev/urandom > "$source"
cat "$source" > /dev/null # in the page cache for every contender alike

seconds() { # runs a command, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 < /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; sync; }

declare -A times
for ((i = 1; i <= runs; i++)); do
  fresh; times[split]+="$(seconds split -b 1048576 -a 4 -d "$source" "$work/out/big.bin.")"$'\n'
  fresh; times[cli]+="$(seconds "$cli" "$source" "$work/out" 1024 /SPLIT)"$'\n'
  fresh; times[test]+="$(seconds "$cli" "$source" "$work/out" 1024 /SPLIT /TEST)"$'\n'
  times[sha]+="$(seconds openssl dgst -sha256 "$source")"$'\n'
done
rm -rf "$work/out"

m_split=$(printf '%s' "${times[split]}" | median)
m_cli=$(printf '%s' "${times[cli]}" | median)
m_test=$(printf '%s' "${times[test]}" | median)
m_sha=$(printf '%s' "${times[sha]}" | median)
printf 'split 1 GiB into 1 MiB fragments, median of %d runs\n' "$runs"
printf '  coreutils split -b 1048576   %6.3f s\n' "$m_split"
printf '  ravelin-cli 1024 /SPLIT      %6.3f s   ratio to split %.2f\n' "$m_cli" "$(awk -v a="$m_cli" -v b="$m_split" 'BEGIN { print a / b }')"
printf '  ravelin-cli ... /TEST        %6.3f s   ratio to no /TEST %.2f\n' "$m_test" "$(awk -v a="$m_test" -v b="$m_cli" 'BEGIN { print a / b }')"
printf '  openssl dgst -sha256 source  %6.3f s   ratio to no /TEST %.2f\n' "$m_sha" "$(awk -v a="$m_sha" -v b="$m_cli" 'BEGIN { print a / b }')"
