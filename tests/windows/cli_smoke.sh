#!/usr/bin/env bash
# ravelin-cli.exe under Wine, as a user runs it: a split with checksums and recovery data, a
# verify, the repair of a lost fragment and a checked merge give back the file byte for byte,
# and the set it writes is one that Linux's sha256sum and par2 accept.
#   tests/windows/cli_smoke.sh RAVELIN_CLI_EXE   (WINEPREFIX set by the caller)
set -euo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
run() { timeout 120 wine "$cli" "$@"; }
head -c 3000000 /dev/urandom > big.bin
run split -q -c -b 256K --recovery 2 big.bin set
run verify -q set/big.bin
rm set/big.bin.05
if run verify -q set/big.bin 2>/dev/null; then echo "a verify passed a set with a fragment lost" >&2; exit 1; fi
run repair -q set/big.bin
run merge -q -c -o joined.bin set/big.bin
cmp big.bin joined.bin
(cd set && sha256sum --quiet -c big.bin.sha256 && timeout 120 par2 verify -q big.bin.par2 >/dev/null)
echo "ravelin-cli.exe: split, verify, repair and merge under Wine give the file back"
