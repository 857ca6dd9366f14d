#!/usr/bin/env bash
# Brings the translation catalogues in gui/translations/ up to date with the texts of the
# window and of the core, keeping what is translated. The core marks its texts with Format and
# English (core/job/ask_user.h), the window with Tr and QT_TR_NOOP; all of them live in the one
# context that the window looks them up in (gui/translation.h), whatever class they were
# written in.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
for ts in gui/translations/ravelin_*.ts; do
  "$lupdate" -silent -locations none -no-obsolete \
    -tr-function-alias QT_TR_NOOP+=Format,QT_TR_NOOP+=English,QT_TR_NOOP+=Tr \
    core gui -ts "$ts" 2> >(grep -v -e "lacks Q_OBJECT macro" -e "Qualifying with unknown" -e "Ignoring definition of undeclared" >&2 || true)
  python3 - "$ts" <<'PY'
import sys
import xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
root = tree.getroot()
merged, seen = None, set()
for context in list(root.findall("context")):
    if merged is None:
        merged = context
        merged.find("name").text = "ravelin"
        for m in merged.findall("message"):
            seen.add(m.find("source").text)
        continue
    for m in context.findall("message"):
        source = m.find("source").text
        if source not in seen:
            seen.add(source)
            merged.append(m)
    root.remove(context)
ET.indent(tree, space="    ")
with open(path, "wb") as out:
    out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
    tree.write(out, encoding="utf-8", xml_declaration=False)
    out.write(b"\n")
PY
done
