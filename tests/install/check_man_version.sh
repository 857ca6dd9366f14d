#!/usr/bin/env bash
# Each man page given names the version given in its title line.
set -euo pipefail
version=$1
shift
for page in "$@"; do
  grep -q "^\.TH .* \"Ravelin $version\" " "$page" || { echo "$page: not version $version" >&2; exit 1; }
done
