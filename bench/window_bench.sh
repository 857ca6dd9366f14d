#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's whole unattended run against ravelin-cli's: a split of RAVELIN_BENCH_MIB MiB
# (1 GiB by default) into 1 MiB fragments, started as a user's script would start it,
# `ravelin big frag 1024 /SPLIT /QUIT`, and the same split in the terminal front end. The window
# runs on an X server of its own (Xvfb, as on a desktop: the xcb platform, its fonts and
# its window manager-less show), or under Qt's offscreen platform where Xvfb is missing.
#
#   bench/window_bench.sh [BUILD_DIR] [RUNS]     (the environment: see bench/bench_lib.sh)
#
# Both run RUNS times, alternating; each is timed on a 2 MiB source too, so that the start-up
# (what a window costs before and after its job) shows apart from the job. Medians with the
# spread (lowest-highest), in milliseconds, and the largest resident set of each.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
work=$BENCH_WORK
window="$BENCH_BUILD/gui/ravelin"
cli=$BENCH_CLI
bench_need "$window"

big="$work/big.zip"
small="$work/small.zip"
bench_source "$big"
head -c $((2 << 20)) "$big" > "$small"

xvfb=
if command -v Xvfb > /dev/null; then
    exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2> /dev/null)
    xvfb=$!
    trap 'kill "$xvfb" 2> /dev/null || true; [[ -n ${RAVELIN_BENCH_DIR:-} ]] || rm -rf "$work"' EXIT
    read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 2; }
    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
    platform="Xvfb $DISPLAY"
else
    export QT_QPA_PLATFORM=offscreen
    platform="offscreen"
fi

# run_split PROGRAM SOURCE: one unattended split; the fragments go before the next run.
run_split() {
    "$1" "$2" "$work/frag" 1024 /SPLIT /QUIT
}
time_split() {
    rm -rf "$work/frag"
    sync
    bench_ms run_split "$@"
    cat "$work/frag/$(basename "$2")".* | cmp -s - "$2" ||
        { echo "$1 did not cut $2 correctly" >&2; exit 1; }
}

started=$(date +%s)
t_window=() t_cli=() s_window=() s_cli=()
for ((i = 1; i <= BENCH_RUNS; i++)); do
    t_window+=("$(time_split "$window" "$big")")
    t_cli+=("$(time_split "$cli" "$big")")
    s_window+=("$(time_split "$window" "$small")")
    s_cli+=("$(time_split "$cli" "$small")")
done
rss() { rm -rf "$work/frag"; /usr/bin/time -f %M "$@" "$big" "$work/frag" 1024 /SPLIT /QUIT 2>&1 > /dev/null < /dev/null | tail -1; }

echo "window against terminal, ms, median (lowest-highest) of $BENCH_RUNS runs; $platform, load $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| split into 1 MiB fragments | ravelin-cli | ravelin | ratio |"
echo "|---|---|---|---|"
bench_row "$BENCH_MIB MiB, whole run" "${t_cli[@]}" -- "${t_window[@]}"
bench_row "2 MiB, whole run" "${s_cli[@]}" -- "${s_window[@]}"
echo
echo "largest resident set: ravelin-cli $(rss "$cli") KB, ravelin $(rss "$window") KB"
rm -rf "$work/frag"
echo "took $(($(date +%s) - started)) s"
