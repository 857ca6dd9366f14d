#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format makes it with the repository's
# .clang-format (written for clang-format 14), and shows where. CLANG_FORMAT names another
# binary. To fix: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 "$clang_format" --dry-run -Werror; then
  echo "check_format: files above differ from .clang-format; run $clang_format -i on them" >&2
  exit 1
fi
