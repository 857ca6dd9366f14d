# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmarks, which all take the same arguments:
#
#   bench/NAME_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build, RUNS to 5. The environment chooses the rest:
#   RAVELIN_BENCH_DIR  where the files go; kept when given, else a new folder under /var/tmp
#                      that is removed at the end (a page-cached 1 GiB source is better kept
#                      between series, so give one for long sessions);
#   RAVELIN_BENCH_MIB  the size of the source in MiB, 1024 by default;
#   RAVELIN_BENCH_MOVE_RUNS the runs of the parts that remove files, RUNS by default: on a file
#                      system mounted with online discard each removal of 100,000 small
#                      fragments takes a minute or more;
#   RAVELIN_BENCH_PARTS the parts of a benchmark to run, e.g. "test" for only the checksum
#                      table of the split and the merge; every part by default.
#
# After bench_setup "$@": BENCH_ROOT, BENCH_BUILD, BENCH_RUNS, BENCH_MOVE_RUNS, BENCH_WORK,
# BENCH_MIB and BENCH_CLI (the terminal front end) are set and the work folder exists.

bench_setup() {
    BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    BENCH_BUILD=$(cd "${1:-$BENCH_ROOT/build}" && pwd)
    BENCH_RUNS=${2:-5}
    BENCH_MIB=${RAVELIN_BENCH_MIB:-1024}
    BENCH_MOVE_RUNS=${RAVELIN_BENCH_MOVE_RUNS:-$BENCH_RUNS}
    if ! [[ $BENCH_RUNS =~ ^[1-9][0-9]*$ && $BENCH_MIB =~ ^[1-9][0-9]*$ &&
        $BENCH_MOVE_RUNS =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: $0 [BUILD_DIR] [RUNS]  (RUNS, RAVELIN_BENCH_MIB and" \
            "RAVELIN_BENCH_MOVE_RUNS: whole numbers)" >&2
        exit 2
    fi
    BENCH_CLI=$BENCH_BUILD/cli/ravelin-cli
    bench_need "$BENCH_CLI"
    if [[ -n ${RAVELIN_BENCH_DIR:-} ]]; then
        BENCH_WORK=$RAVELIN_BENCH_DIR
        mkdir -p "$BENCH_WORK"
    else
        BENCH_WORK=$(mktemp -d /var/tmp/ravelin-bench.XXXXXX)
        trap 'rm -rf "$BENCH_WORK"' EXIT
    fi
}

# bench_need PROGRAM: stops the benchmark when PROGRAM is not built.
bench_need() {
    [[ -x $1 ]] || { echo "$1 is not built: scripts/setup.sh" >&2; exit 2; }
}

# bench_source PATH: a random file of BENCH_MIB MiB at PATH, made only when it is missing or
# of another size, then read once so that every contender finds it in the page cache.
bench_source() {
    local bytes=$((BENCH_MIB << 20))
    if [[ ! -f $1 || $(stat -c %s "$1") -ne $bytes ]]; then
        echo "making a source of $BENCH_MIB MiB: $1" >&2
        head -c "$bytes" /dev/urandom > "$1"
    fi
    cat "$1" > /dev/null
}

# bench_now_ms: the wall clock in milliseconds, with a tenth.
bench_now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1e6 }'; }

# bench_ms COMMAND...: runs COMMAND with no input and its output dropped; prints its wall time
# in milliseconds. Stops the benchmark when COMMAND fails.
bench_ms() {
    local start end
    start=$(bench_now_ms)
    "$@" > /dev/null 2>&1 < /dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(bench_now_ms)
    bench_calc "$end - $start" %.1f
}

# bench_median VALUE...: the median, the mean of the middle two for an even count.
bench_median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_calc EXPRESSION [FORMAT]: awk's arithmetic, printed with FORMAT (%.3f by default).
bench_calc() { awk "BEGIN { printf \"${2:-%.3f}\\n\", $1 }"; }

# bench_range VALUE...: the lowest and the highest, "min-max", to show the spread of a series.
bench_range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }

# bench_row LABEL BASE_MS... -- MS... [-- MS...]: one line of a table: the median of each
# series with its spread, then the ratio of each later median to the first.
bench_row() {
    local label=$1
    shift
    local series=() current=() s
    while (($#)); do
        if [[ $1 == -- ]]; then
            series+=("${current[*]}")
            current=()
        else
            current+=("$1")
        fi
        shift
    done
    series+=("${current[*]}")
    local line="| $label" base=
    for s in "${series[@]}"; do
        local m
        # shellcheck disable=SC2086 # each series is a list of numbers
        m=$(bench_median $s)
        # shellcheck disable=SC2086
        line+=" | $(printf '%.0f' "$m") ($(bench_range $s))"
        [[ -n $base ]] || base=$m
    done
    for s in "${series[@]:1}"; do
        # shellcheck disable=SC2086
        line+=" | $(bench_calc "$(bench_median $s) / $base" %.2f)"
    done
    echo "$line |"
}

# bench_part NAME: true when RAVELIN_BENCH_PARTS (a list of words, all of them by default)
# asks for the part of a benchmark called NAME.
bench_part() { [[ -z ${RAVELIN_BENCH_PARTS:-} || " $RAVELIN_BENCH_PARTS " == *" $1 "* ]]; }
