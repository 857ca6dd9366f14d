#!/usr/bin/env bash
# The Windows leg: cross-builds with MinGW-w64 into build-windows/ the platform layer's Windows
# half and the parts of the core with tests that run on it alone, and runs those under Wine, in a
# Wine prefix of the build's own; then builds the whole core and ravelin-cli.exe and runs the
# program under Wine. scripts/setup.sh installs the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# The prefix is made before the build, which already runs the test programs to list their
# tests: its first start takes seconds, far more on a busy machine.
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i </dev/null >/dev/null 2>&1; wineserver -w; }
cmake -S tests/windows -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-windows
(cd build-windows && ctest --output-on-failure -j "$(nproc)")
# The whole core and ravelin-cli.exe, and a run of the program as a user runs it.
cmake -S . -B build-windows/program -G Ninja -DRAVELIN_WERROR=ON -DRAVELIN_GUI=OFF \
  -DRAVELIN_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-windows/program
tests/windows/cli_smoke.sh build-windows/program/cli/ravelin-cli.exe
wineserver -k 2>/dev/null || true
