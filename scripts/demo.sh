#!/usr/bin/env bash
# Sets up and builds, then shows the program's main job: with a display, the window with a
# sample file filled in; without one, ravelin-cli splitting a generated sample file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/ravelin-demo-XXXXXX")
head -c 5000000 /dev/urandom > "$work/sample.bin"
echo "Sample file: $work/sample.bin (5,000,000 bytes)"

if [ -x build/gui/ravelin ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/gui/ravelin "$work/sample.bin" "$work/fragments" 1024
fi

build/cli/ravelin-cli "$work/sample.bin" "$work/fragments" 1024 /SPLIT /TEST
echo
echo "Made in $work/fragments:"
ls -l "$work/fragments"
cat "$work"/fragments/sample.bin.? | cmp - "$work/sample.bin" && echo "The fragments rejoin to the sample byte for byte."
