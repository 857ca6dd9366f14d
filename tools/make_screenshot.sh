#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshot.png, docs/screenshot-dark.png and docs/screenshot-de.png: the window in
# the middle of a split of a 64 MiB file, in the desktop's usual colours, in a dark theme and
# in German.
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
unset LC_ALL LC_MESSAGES LANGUAGE
LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$build/tools/ravelin_screenshot" big.zip fragments \
    "$here/../docs/screenshot.png" 42
rm -rf fragments
LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$build/tools/ravelin_screenshot" big.zip fragments \
    "$here/../docs/screenshot-dark.png" 42 dark
rm -rf fragments
LANG=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen "$build/tools/ravelin_screenshot" big.zip fragments \
    "$here/../docs/screenshot-de.png" 42
echo "wrote docs/screenshot.png, docs/screenshot-dark.png and docs/screenshot-de.png"
