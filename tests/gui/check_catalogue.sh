#!/usr/bin/env bash
# Each translation catalogue holds every text the window and the core mark, each translated:
# a text added without its translation would show in English in a window otherwise German.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in "$source_dir"/gui/translations/ravelin_*.ts; do
  cp "$ts" "$work/"
  copy="$work/$(basename "$ts")"
  "$source_dir/scripts/update_translations.sh" "$copy"
  python3 - "$copy" "$(basename "$ts")" <<'PY' || status=1
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
missing = [m.find("source").text for m in root.iter("message")
           if m.find("translation").get("type") in ("unfinished", "vanished", "obsolete")
           or not (m.find("translation").text or "").strip()]
for text in missing:
    print("%s: not translated: %r" % (sys.argv[2], text))
count = len(list(root.iter("message")))
print("%s: %d texts, %d not translated" % (sys.argv[2], count, len(missing)))
sys.exit(1 if missing or count == 0 else 0)
PY
done
exit $status
