# SPDX-License-Identifier: GPL-3.0-or-later
# Ravelin's entries in the menu of a file in Nautilus (read by nautilus-python): "Split with
# Ravelin" on any file, "Join with Ravelin" on a fragment (NAME.01), a checksum file
# (NAME.tal), a manifest (NAME.sha256) or a recovery file (NAME.par2). Each starts the window
# with the file, as the other file managers' actions do.
import os
import re
import subprocess

# What names a set rather than a file of its own: a fragment's number, or a file the set has
# beside its fragments.
JOINABLE = re.compile(r"\.([0-9]+|tal|sha256|par2)$")


# The labels in the user's language, looked up as gettext would: LANGUAGE, then the locale.
GERMAN = {"Split with Ravelin": "Mit Ravelin teilen",
          "Join with Ravelin": "Mit Ravelin zusammenfügen"}


def translated(label):
    for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        value = os.environ.get(variable)
        if value:
            return GERMAN.get(label, label) if value.startswith("de") else label
    return label


def commands(path):
    """The menu entries for the file at `path`: (label, command line) pairs."""
    entries = [("Split with Ravelin", ["ravelin", path])]
    if JOINABLE.search(path):
        entries.append(("Join with Ravelin", ["ravelin", path, "", "", "/MERGE"]))
    return entries


try:
    import gi

    try:
        gi.require_version("Nautilus", "4.0")
    except ValueError:
        gi.require_version("Nautilus", "3.0")
    from gi.repository import GObject, Nautilus
except (ImportError, ValueError):
    Nautilus = None  # read without Nautilus (by the tests): only commands() is there

if Nautilus is not None:

    class RavelinMenu(GObject.GObject, Nautilus.MenuProvider):
        # Nautilus 43 and later pass the files alone, earlier ones the window first.
        def get_file_items(self, *args):
            files = args[-1]
            if len(files) != 1 or files[0].get_uri_scheme() != "file" or files[0].is_directory():
                return []
            path = files[0].get_location().get_path()
            items = []
            for number, (label, argv) in enumerate(commands(path)):
                item = Nautilus.MenuItem(name="Ravelin::%d" % number, label=translated(label))
                item.connect("activate", lambda _item, argv=argv: subprocess.Popen(argv))
                items.append(item)
            return items
