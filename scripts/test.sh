#!/usr/bin/env bash
# Sets up and builds, checks that the sources are formatted to .clang-format, then runs every
# test: the normal build, the core tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threading tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_format.sh

jobs=$(nproc)
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DRAVELIN_WERROR=ON -DRAVELIN_GUI=OFF \
  -DRAVELIN_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan
(cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L 'core|threads')

cmake -S . -B build-tsan -G Ninja -DRAVELIN_WERROR=ON -DRAVELIN_GUI=OFF \
  -DRAVELIN_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -L threads)

# The Windows build's tests, under Wine.
scripts/build-windows.sh
