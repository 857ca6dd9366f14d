#!/usr/bin/env bash
# Fuzzes the readers of outside bytes with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer: scripts/fuzz.sh [SECONDS] [TARGET...] (default 600 s each, every
# target, all at once). Each target grows its corpus in tests/fuzz/corpus/TARGET; an input that
# makes it fail is kept in tests/fuzz/crashes/TARGET, which every test run replays. Commit both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null

seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^ravelin_fuzz_target(\([a-z0-9_]*\) .*/\1/p' tests/fuzz/CMakeLists.txt)
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DRAVELIN_GUI=OFF -DRAVELIN_FUZZ=ON \
  -DRAVELIN_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${targets[@]/%/_fuzz}"

status=0
pids=()
for t in "${targets[@]}"; do
  mkdir -p "tests/fuzz/corpus/$t" "tests/fuzz/crashes/$t"
  (cd "tests/fuzz/crashes/$t" &&
    UBSAN_OPTIONS=halt_on_error=1 "../../../../build-fuzz/tests/fuzz/${t}_fuzz" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      "../../corpus/$t" >"../../../../build-fuzz/$t.log" 2>&1) &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then result=clean; else result=FOUND; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/${targets[$i]}.log" | tail -1)
  echo "${targets[$i]}: $result, ${runs:-?} executions in ${seconds} s (build-fuzz/${targets[$i]}.log)"
done
exit $status
