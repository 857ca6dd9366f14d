#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshot.png and docs/screenshot-dark.png: the window in the middle of a split of
# a 64 MiB file, in the desktop's usual colours and in a dark theme.
#   tools/make_screenshot.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-"$here/../build"}" && pwd)
cmake --build "$build" --target ravelin_screenshot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/big.zip"
# Relative names, as a user would type them in the folder the program started in.
cd "$work"
QT_QPA_PLATFORM=offscreen "$build/tools/ravelin_screenshot" big.zip fragments \
    "$here/../docs/screenshot.png" 42
rm -rf fragments
QT_QPA_PLATFORM=offscreen "$build/tools/ravelin_screenshot" big.zip fragments \
    "$here/../docs/screenshot-dark.png" 42 dark
echo "wrote docs/screenshot.png and docs/screenshot-dark.png"
