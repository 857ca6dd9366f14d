# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmarks, which all take the same arguments:
#
#   bench/NAME_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build, RUNS to 5. The environment chooses the rest:
#   RAVELIN_BENCH_DIR  where the files go; kept when given, else a new folder under /var/tmp
#                      that is removed at the end (a page-cached 1 GiB source is better kept
#                      between series, so give one for long sessions);
#   RAVELIN_BENCH_MIB  the size of the source in MiB, 1024 by default.
#
# After bench_setup "$@": BENCH_ROOT, BENCH_BUILD, BENCH_RUNS, BENCH_WORK, BENCH_MIB and
# BENCH_CLI (the terminal front end) are set and the work folder exists.

bench_setup() {
    BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    BENCH_BUILD=$(cd "${1:-$BENCH_ROOT/build}" && pwd)
    BENCH_RUNS=${2:-5}
    BENCH_MIB=${RAVELIN_BENCH_MIB:-1024}
    if ! [[ $BENCH_RUNS =~ ^[1-9][0-9]*$ && $BENCH_MIB =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: $0 [BUILD_DIR] [RUNS]  (RUNS and RAVELIN_BENCH_MIB: whole numbers)" >&2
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
