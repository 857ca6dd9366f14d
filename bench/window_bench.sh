#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares a 1 GiB split started from the window with the same split in the terminal front
# end. The window runs under Qt's offscreen platform, started unattended exactly as a user's
# script would start it: ravelin big frag 1024 /SPLIT /QUIT.
#
#   bench/window_bench.sh [-n RUNS] [-s MIB] [-w WORKDIR] [BUILD_DIR [CLI_BINARY]]
#
# BUILD_DIR defaults to ./build; the terminal front end defaults to BUILD_DIR/cli/ravelin-cli
# and is left out when it is missing (only the window's figures are shown then). Each tool
# runs RUNS times (default 5), alternating, and the median wall time of each is reported.
# Each is also timed on a 2 MiB source: the difference is the job's own time, without the
# start-up that a window has and a terminal has not (Qt's start and the 200 ms before an
# unattended job starts).
set -euo pipefail

runs=5
mib=1024
work=""
while getopts "n:s:w:" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    s) mib=$OPTARG ;;
    w) work=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-build}
window="$build/gui/ravelin"
cli=${2:-"$build/cli/ravelin-cli"}
[[ -x $window ]] || { echo "no window program at $window" >&2; exit 1; }
[[ -x $cli ]] || { echo "no terminal front end at $cli: timing the window alone" >&2; cli=""; }

if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
big_file="$work/big.zip"
small_file="$work/small.zip"
if [[ ! -f $big_file ]] || [[ $(stat -c %s "$big_file") -ne $((mib * 1048576)) ]]; then
    echo "making a source of $mib MiB in $work"
    head -c $((mib * 1048576)) /dev/urandom >"$big_file"
fi
head -c $((2 * 1048576)) "$big_file" >"$small_file"

# One timed split of $source_file; prints the seconds it took. The fragments go before the
# next run.
time_split() {
    local start end status
    rm -rf "$work/frag"
    sync
    start=$(date +%s.%N)
    set +e
    QT_QPA_PLATFORM=offscreen "$@" "$source_file" "$work/frag" 1024 /SPLIT /QUIT \
        >/dev/null 2>&1 </dev/null
    status=$?
    set -e
    end=$(date +%s.%N)
    if [[ $status -ne 0 ]]; then
        echo "$1 ended with status $status" >&2
        exit 1
    fi
    local base
    base=$(basename "$source_file")
    if [[ $(cat "$work/frag/$base".* | cmp - "$source_file" >/dev/null && echo same) != same ]]; then
        echo "$1 did not cut the source correctly" >&2
        exit 1
    fi
    calc "$end - $start"
}

calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

window_times=() window_small=()
cli_times=() cli_small=()
for ((i = 1; i <= runs; i++)); do
    source_file=$big_file
    window_times+=("$(time_split "$window")")
    [[ -n $cli ]] && cli_times+=("$(time_split "$cli")")
    source_file=$small_file
    window_small+=("$(time_split "$window")")
    [[ -n $cli ]] && cli_small+=("$(time_split "$cli")")
    echo "run $i: window ${window_times[-1]} s (2 MiB: ${window_small[-1]} s)" \
        "${cli:+terminal ${cli_times[-1]} s (2 MiB: ${cli_small[-1]} s)}"
done

med() { printf '%s\n' "$@" | median; }
w=$(med "${window_times[@]}")
ws=$(med "${window_small[@]}")
printf 'window   %s: median %.3f s for %d MiB, %.3f s for 2 MiB, job alone %.3f s\n' \
    "$window" "$w" "$mib" "$ws" "$(calc "$w - $ws")"
if [[ -n $cli ]]; then
    c=$(med "${cli_times[@]}")
    cs=$(med "${cli_small[@]}")
    printf 'terminal %s: median %.3f s for %d MiB, %.3f s for 2 MiB, job alone %.3f s\n' \
        "$cli" "$c" "$mib" "$cs" "$(calc "$c - $cs")"
    printf 'window / terminal: %.3f whole run, %.3f job alone\n' "$(calc "$w / $c")" \
        "$(calc "($w - $ws) / ($c - $cs)")"
fi
