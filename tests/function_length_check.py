#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a function of the core is longer than the limit: a job body is a few short
# functions (plan, run, commit steps), each of which a reader takes in at once.
#   function_length_check.py LIMIT SOURCE_DIR
# A function is a brace block whose head ends in a parameter list (with qualifiers, a trailing
# return type or a constructor's initialisers) outside any other function; lambdas and blocks
# inside count towards the function that holds them. Comments and literals are blanked first.
import pathlib
import re
import sys


def blank(text):
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2) + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i) and (m := re.match(r'R"([^(\s]*)\(', text[i:])):
            end = text.find(")" + m.group(1) + '"', i) + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(quote * 2)
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


SCOPE = re.compile(r"\b(namespace|class|struct|enum|union)\b[^()]*$|=\s*$|extern\s*$")
FUNCTION = re.compile(r"\)\s*(const|noexcept|override|final|mutable|->[\w:<>,\s*&]+|\s)*$|\)\s*:\s")


def long_functions(path, limit):
    text = blank(path.read_text())
    stack, line, head_start = [], 1, 0
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            head = text[head_start:i].strip()
            in_function = any(kind == "function" for kind, _ in stack)
            kind = "block"
            if not in_function:
                kind = "function" if FUNCTION.search(head) and not SCOPE.search(head) else "scope"
            stack.append((kind, line))
            head_start = i + 1
        elif c == "}":
            if stack:
                kind, start = stack.pop()
                outermost = not any(k == "function" for k, _ in stack)
                if kind == "function" and outermost and line - start + 1 > limit:
                    yield start, line - start + 1
            head_start = i + 1
        elif c == ";":
            head_start = i + 1


def main():
    limit, root = int(sys.argv[1]), pathlib.Path(sys.argv[2])
    faults = []
    for path in sorted((root / "core").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            for start, length in long_functions(path, limit):
                faults.append(f"{path.relative_to(root)}:{start}: {length} lines")
    if faults:
        print(f"functions of the core longer than {limit} lines:\n  " + "\n  ".join(faults))
        return 1
    print(f"every function of the core is at most {limit} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
