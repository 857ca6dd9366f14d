#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed menu entry and AppStream file speak German to a German desktop: the entry has a
# German name, generic name and comment, the AppStream file a German name, summary and
# description, each with text of its own.
#   check_german_entries.sh STAGE
set -eu
stage=$1
entry=$stage/share/applications/org.example.Ravelin.desktop
metainfo=$stage/share/metainfo/org.example.Ravelin.metainfo.xml
status=0
for key in Name GenericName Comment; do
    grep -q "^$key\[de\]=." "$entry" || { echo "$entry has no $key[de]" >&2; status=1; }
done
for element in name summary p; do
    grep -q "<$element xml:lang=\"de\">" "$metainfo" ||
        { echo "$metainfo has no German <$element>" >&2; status=1; }
done
exit $status
