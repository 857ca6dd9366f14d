#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The jobs where the tool a user would pick instead came out ahead, each against that tool, on
# every processor and again under `taskset -c 0,1`, every pair interleaved (the other tool, then
# ravelin-cli, on all processors, then both on two), medians with the spread (lowest-highest) of
# RUNS runs, in milliseconds:
#   check     `ravelin-cli merge -c -o - | cat > /dev/null` against `openssl dgst -sha256` of the
#             source, at fragments of 1 MiB and of 100 MiB, with the largest resident set of the
#             merge at 100 MiB (one run of GNU time, untimed);
#   pipe      `cat SOURCE | ravelin-cli split -b 1M --name NAME -` against
#             `cat SOURCE | split -b 1M -`, beside the pipe's own floor `cat SOURCE | cat`;
#   small     102,400 fragments of 1 KiB: `ravelin-cli verify` against `sha256sum -c`, and
#             `ravelin-cli merge -c` into a file against `cat` of the fragments into one;
#   recovery  `ravelin-cli split -b SIZE --recovery 10` into 100 fragments, and the same with
#             `-c`, against `split -d -b SIZE` followed by `par2 create -s<SIZE> -c10` (the
#             anchor), each command printed above its table.
#   reread    `ravelin-cli verify` of an intact set of 512 MiB (the source's first 512 MiB) in
#             fragments of 8 MiB, cut with -c, against the same set cut with -c --recovery 10:
#             what the recovery files add to a verify that has proven every fragment already;
#             and `ravelin-cli merge -c` of the same two sets into a file.
# Everything stays in the page cache: what the programs cost, the disk out of the picture. A
# benchmark, not a test. RAVELIN_BENCH_PARTS picks the parts (check pipe small
# recovery reread).
#
#   bench/rivals_bench.sh [BUILD_DIR] [RUNS]      (the environment: see bench/bench_lib.sh)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
bench_setup "$@"
for tool in openssl par2 sha256sum taskset /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "$tool is missing: scripts/setup.sh" >&2; exit 2; }
done
cli=$BENCH_CLI
work=$BENCH_WORK
src="$work/big.bin"
bench_source "$src"
bytes=$(stat -c %s "$src")
export cli src work

# on WHERE COMMAND...: COMMAND on every processor (all) or on the first two (two).
on() {
    local where=$1
    shift
    if [[ $where == two ]]; then taskset -c 0,1 "$@"; else "$@"; fi
}
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }
# rows LABEL ANCHOR... -- OURS...: a row for each placement, the series named t_<name>_all and
# t_<name>_two for each name given.
rows() {
    local label=$1 where name args
    shift
    for where in all two; do
        args=()
        for name in "$@"; do
            [[ $name == -- ]] && { args+=(--); continue; }
            local ref="t_${name}_$where[@]"
            args+=("${!ref}")
        done
        bench_row "$label, $where" "${args[@]}"
    done
}

echo "jobs against the tool a user would pick, ms, median (lowest-highest) of $BENCH_RUNS runs;" \
    "$((bytes >> 20)) MiB source; $(nproc) processors (all) and taskset -c 0,1 (two);" \
    "load $(cut -d' ' -f1 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"

if bench_part check; then
    for mib in 1 100; do
        rm -rf "$work/set$mib"
        "$cli" split -q -c -b "${mib}M" "$src" "$work/set$mib"
        "$cli" merge -q -c -o - "$work/set$mib/big.bin" | cmp -s - "$src" ||
            { echo "wrong set of $mib MiB" >&2; exit 1; }
    done
    for where in all two; do
        for mib in 1 100; do declare -a "t_sha${mib}_$where=()" "t_check${mib}_$where=()"; done
    done
    for ((i = 1; i <= BENCH_RUNS; i++)); do
        for mib in 1 100; do
            for where in all two; do
                declare -n sha="t_sha${mib}_$where" ours="t_check${mib}_$where"
                sha+=("$(bench_ms on "$where" openssl dgst -sha256 "$src")")
                ours+=("$(bench_ms on "$where" bash -c 'set -o pipefail
                    "$cli" merge -q -c -o - "$work/set'"$mib"'/big.bin" | cat > /dev/null')")
                unset -n sha ours
            done
        done
    done
    resident=$(/usr/bin/time -f %M "$cli" merge -q -c -o - "$work/set100/big.bin" 2>&1 > /dev/null | tail -1)
    echo
    echo "| merge -c -o - \| cat | openssl dgst -sha256 | ravelin-cli | ratio |"
    echo "|---|---|---|---|"
    rows "fragments of 1 MiB" sha1 -- check1
    rows "fragments of 100 MiB" sha100 -- check100
    echo
    echo "largest resident set of the merge at 100 MiB fragments: $((resident / 1024)) MiB"
    rm -rf "$work/set1" "$work/set100"
fi

if bench_part pipe; then
    for where in all two; do declare -a "t_floor_$where=()" "t_split_$where=()" "t_pipe_$where=()"; done
    for ((i = 1; i <= BENCH_RUNS; i++)); do
        for where in all two; do
            declare -n floor="t_floor_$where" split="t_split_$where" ours="t_pipe_$where"
            floor+=("$(bench_ms on "$where" bash -c 'set -o pipefail; cat "$src" | cat > /dev/null')")
            fresh; split+=("$(bench_ms on "$where" bash -c 'set -o pipefail
                cat "$src" | split -b 1M -d -a 5 - "$work/out/big.bin."')")
            fresh; ours+=("$(bench_ms on "$where" bash -c 'set -o pipefail
                cat "$src" | "$cli" split -q -b 1M --name big.bin - "$work/out"')")
            unset -n floor split ours
        done
    done
    echo
    echo "| split from a pipe | cat \| cat (the floor) | cat \| split -b 1M | cat \| ravelin-cli split | split -b / floor | ravelin-cli / floor |"
    echo "|---|---|---|---|---|---|"
    for where in all two; do
        declare -n floor="t_floor_$where" split="t_split_$where" ours="t_pipe_$where"
        bench_row "fragments of 1 MiB, $where" "${floor[@]}" -- "${split[@]}" -- "${ours[@]}"
        unset -n floor split ours
    done
    echo
    echo "| split from a pipe | cat \| split -b 1M | cat \| ravelin-cli split | ratio |"
    echo "|---|---|---|---|"
    rows "fragments of 1 MiB" split -- pipe
    rm -rf "$work/out"
fi

if bench_part small; then
    tiny="$work/tiny/big.bin"
    mkdir -p "$work/tiny"
    [[ -f $tiny && $(stat -c %s "$tiny") -eq $((100 << 20)) ]] || head -c $((100 << 20)) /dev/urandom > "$tiny"
    rm -rf "$work/kib"
    "$cli" split -q -c -b 1K "$tiny" "$work/kib"
    cat "$tiny" > /dev/null
    export tiny
    for where in all two; do
        declare -a "t_sum_$where=()" "t_verify_$where=()" "t_cat_$where=()" "t_merge_$where=()"
    done
    for ((i = 1; i <= BENCH_RUNS; i++)); do
        for where in all two; do
            declare -n sum="t_sum_$where" verify="t_verify_$where" cat="t_cat_$where" ours="t_merge_$where"
            sum+=("$(bench_ms on "$where" bash -c 'cd "$work/kib" && sha256sum -c --ignore-missing --quiet big.bin.sha256')")
            verify+=("$(bench_ms on "$where" "$cli" verify -q "$work/kib/big.bin")")
            # 102,400 names are more than the smallest stack takes as arguments.
            fresh; cat+=("$(bench_ms on "$where" bash -c 'ulimit -s 65536
                cd "$work/kib" && cat big.bin.[0-9]* > "$work/out/big.bin"')")
            fresh; ours+=("$(bench_ms on "$where" "$cli" merge -q -c -o "$work/out/big.bin" "$work/kib/big.bin")")
            [[ $i -gt 1 ]] || cmp -s "$work/out/big.bin" "$tiny" || { echo "wrong merge" >&2; exit 1; }
            unset -n sum verify cat ours
        done
    done
    echo
    echo "| 102400 fragments of 1 KiB | the other tool | ravelin-cli | ratio |"
    echo "|---|---|---|---|"
    rows "verify (sha256sum -c)" sum -- verify
    rows "merge -c (cat)" cat -- merge
    rm -rf "$work/kib" "$work/out"
fi

if bench_part recovery; then
    kib=$(((bytes / 100 + 1023) / 1024)) # 100 fragments, the last one short
    size=$((kib * 1024))
    export kib size
    anchor='split -b "$size" -d -a 3 "$src" "$work/out/big.bin." &&
        cd "$work/out" && par2 create -q -q -s"$size" -c10 big.bin.par2 big.bin.[0-9]*'
    for where in all two; do declare -a "t_hand_$where=()" "t_recovery_$where=()" "t_checked_$where=()"; done
    for ((i = 1; i <= BENCH_RUNS; i++)); do
        for where in all two; do
            declare -n hand="t_hand_$where" ours="t_recovery_$where" checked="t_checked_$where"
            fresh; hand+=("$(bench_ms on "$where" bash -c "$anchor")")
            fresh; ours+=("$(bench_ms on "$where" "$cli" split -q --recovery 10 -b "${kib}K" "$src" "$work/out")")
            [[ $i -gt 1 ]] || (cd "$work/out" && par2 verify -q big.bin.par2 > /dev/null) ||
                { echo "par2 refused the set" >&2; exit 1; }
            fresh; checked+=("$(bench_ms on "$where" "$cli" split -q -c --recovery 10 -b "${kib}K" "$src" "$work/out")")
            unset -n hand ours checked
        done
    done
    (cd "$work/out" && par2 verify -q big.bin.par2 > /dev/null) || { echo "par2 refused the set" >&2; exit 1; }
    echo
    echo "anchor: split -b $size -d -a 3 SOURCE big.bin. && par2 create -q -q -s$size -c10 big.bin.par2 big.bin.[0-9]*"
    echo "ours:   ravelin-cli split -q [-c] --recovery 10 -b ${kib}K SOURCE FOLDER"
    echo
    echo "| split --recovery 10, 100 fragments | split -d + par2 create -c10 | ravelin-cli | ratio |"
    echo "|---|---|---|---|"
    rows "$((bytes >> 20)) MiB" hand -- recovery
    rows "$((bytes >> 20)) MiB, -c" hand -- checked
    rm -rf "$work/out"
fi

if bench_part reread; then
    half="$work/half/big.bin"
    mkdir -p "$work/half"
    head -c $((512 << 20)) "$src" > "$half"
    rm -rf "$work/plain" "$work/mended"
    "$cli" split -q -c -b 8M "$half" "$work/plain"
    "$cli" split -q -c --recovery 10 -b 8M "$half" "$work/mended"
    [[ -f $work/mended/big.bin.par2 ]] || { echo "no recovery files" >&2; exit 1; }
    cat "$work/plain"/* "$work/mended"/* > /dev/null
    for where in all two; do
        declare -a "t_plain_$where=()" "t_mended_$where=()" "t_mplain_$where=()" \
            "t_mmended_$where=()"
    done
    for ((i = 1; i <= BENCH_RUNS; i++)); do
        for where in all two; do
            declare -n plain="t_plain_$where" mended="t_mended_$where"
            plain+=("$(bench_ms on "$where" "$cli" verify -q "$work/plain/big.bin")")
            mended+=("$(bench_ms on "$where" "$cli" verify -q "$work/mended/big.bin")")
            unset -n plain mended
            declare -n plain="t_mplain_$where" mended="t_mmended_$where"
            plain+=("$(bench_ms on "$where" "$cli" merge -q -c -f -o "$work/joined" \
                "$work/plain/big.bin")")
            mended+=("$(bench_ms on "$where" "$cli" merge -q -c -f -o "$work/joined" \
                "$work/mended/big.bin")")
            unset -n plain mended
        done
    done
    echo
    echo "| verify of an intact set, fragments of 8 MiB | -c | -c --recovery 10 | ratio |"
    echo "|---|---|---|---|"
    rows "$(($(stat -c %s "$half") >> 20)) MiB" plain -- mended
    echo
    echo "| merge -c of an intact set into a file, fragments of 8 MiB | -c | -c --recovery 10 | ratio |"
    echo "|---|---|---|---|"
    rows "$(($(stat -c %s "$half") >> 20)) MiB" mplain -- mmended
    rm -rf "$work/half" "$work/plain" "$work/mended" "$work/joined"
fi
