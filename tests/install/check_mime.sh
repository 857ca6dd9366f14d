#!/usr/bin/env bash
# The installed MIME package, compiled by shared-mime-info as a desktop's package manager
# does: a NAME.tal file is the checksum type by its name, and a checksum file by any name is
# that type by its "TALLIES" magic. The menu entry names that type.
set -euo pipefail
stage=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$stage/share/mime/packages/org.example.Ravelin.xml" "$work/mime/packages/"
update-mime-database "$work/mime"
type=application/x-ravelin-tallies
grep -qx "[0-9]*:$type:\*\.tal" "$work/mime/globs2" || { echo "no *.tal glob" >&2; exit 1; }
grep -qa "TALLIES" "$work/mime/magic" || { echo "no TALLIES magic" >&2; exit 1; }
grep -qa "^\[[0-9]*:$type\]" "$work/mime/magic" || { echo "the magic names no type" >&2; exit 1; }
grep -qx "MimeType=$type;" "$stage/share/applications/org.example.Ravelin.desktop" ||
  { echo "the menu entry declares no type" >&2; exit 1; }
echo "$type: glob and magic compiled"
