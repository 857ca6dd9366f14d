#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints, as a screen reader sees it over AT-SPI, the accessibility tree of the application
# whose process id is the first argument: one JSON object a line, in tree order, with each
# node's depth, role, name, description, value (for nodes that have one) and the names of the
# nodes that label it. Exit status 3: the application is not (yet) on the bus.
import json
import sys

import pyatspi


def value_of(node):
    try:
        value = node.queryValue()
    except NotImplementedError:
        return None
    return {"current": value.currentValue, "minimum": value.minimumValue,
            "maximum": value.maximumValue}


def labels_of(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(relation.getTarget(i).name)
    return names


def walk(node, depth, out):
    out.append({"depth": depth, "role": node.getRoleName(), "name": node.name,
                "description": node.description, "value": value_of(node),
                "labelledBy": labels_of(node),
                "showing": node.getState().contains(pyatspi.STATE_SHOWING)})
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            out = []
            walk(app, 0, out)
            for node in out:
                print(json.dumps(node))
            return 0
    print("no application of process %d on the accessibility bus" % pid, file=sys.stderr)
    return 3


sys.exit(main())
