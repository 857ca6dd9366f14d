#!/usr/bin/env bash
# Brings the translation catalogues in gui/translations/ up to date with the texts of the
# window and of the core, keeping what is translated. The core marks its texts with Format and
# English (core/job/ask_user.h), the window with Tr and QT_TR_NOOP; all of them live in the one
# context that the window looks them up in (gui/translation.h), whatever class they were
# written in. Given catalogue files, it updates those instead.
set -euo pipefail
catalogues=()
for ts in "$@"; do catalogues+=("$(realpath "$ts")"); done
cd "$(dirname "$0")/.."
[ ${#catalogues[@]} -gt 0 ] || catalogues=(gui/translations/ravelin_*.ts)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
for ts in "${catalogues[@]}"; do
  "$lupdate" -silent -locations none \
    -tr-function-alias QT_TR_NOOP+=Format,QT_TR_NOOP+=English,QT_TR_NOOP+=Tr \
    core gui -ts "$ts" 2> >(grep -v -e "lacks Q_OBJECT macro" -e "Qualifying with unknown" \
                             -e "Ignoring definition of undeclared" >&2 || true)
  # lupdate files each text under the class it was written in; the window looks every text up
  # in one context. The texts still in the sources are kept, each with the translation it had
  # in any context, and those gone from the sources are dropped.
  python3 - "$ts" <<'PY'
import sys
import xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
root = tree.getroot()
gone = ("obsolete", "vanished")
current, translated = [], {}
for context in root.findall("context"):
    for m in context.findall("message"):
        source = m.find("source").text
        t = m.find("translation")
        if t.get("type") not in gone and source not in current:
            current.append(source)
        if t.get("type") != "unfinished" and (t.text or "").strip():
            translated.setdefault(source, t.text)
    root.remove(context)
context = ET.SubElement(root, "context")
ET.SubElement(context, "name").text = "ravelin"
for source in current:
    m = ET.SubElement(context, "message")
    ET.SubElement(m, "source").text = source
    t = ET.SubElement(m, "translation")
    if source in translated:
        t.text = translated[source]
    else:
        t.set("type", "unfinished")
ET.indent(tree, space="    ")
with open(path, "wb") as out:
    out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
    tree.write(out, encoding="utf-8", xml_declaration=False)
    out.write(b"\n")
PY
done
