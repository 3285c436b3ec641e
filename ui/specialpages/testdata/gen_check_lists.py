#!/usr/bin/env python3
"""Writes the expectation lists of the special-pages constraint check from
the design text of the checker (a Markdown file given as the argument):

  check_flags.txt   the 243 "SP_CNST_" flag names, in the order the text
                    lists them (the order of the flag dumps);
  check_macros.txt  the 48 macros evaluated by the check, "name feature",
                    in evaluation order.

Run once by hand when the text changes; the output is checked in and is
what the tests compare the checker's tables with, not code:
  gen_check_lists.py <text.md> <output folder>
"""
import os
import re
import sys

QUOTED = re.compile(r'"([^"]*)"')


def section(lines, start, stop, heading=False):
    out, inside = [], False
    for line in lines:
        if not inside and (line.startswith("# ") and line.endswith(start) if heading else start in line):
            inside = True
        elif inside and stop in line:
            break
        if inside:
            out.append(line)
    return out


def expand(text):
    """Flag names of one list entry: "for each of [the prefixes] P... the N
    flags ending E..." expands prefix by ending; a parenthesis after it
    (a count and an example) is passed over."""
    names = []
    pattern = re.compile(r'for each of (?:the prefixes )?((?:"[^"]*",? ?(?:and )?)+)the \w+ flags ending '
                         r'((?:"[^"]*",? ?(?:and )?)+)(\([^)]*\))?')
    pos = 0
    for m in pattern.finditer(text):
        names += [n for n in QUOTED.findall(text[pos:m.start()]) if n.startswith("SP_CNST_")]
        for prefix in QUOTED.findall(m.group(1)):
            for ending in QUOTED.findall(m.group(2)):
                names.append(prefix + ending)
        pos = m.end()
    names += [n for n in QUOTED.findall(text[pos:]) if n.startswith("SP_CNST_")]
    return names


def main():
    source, folder = sys.argv[1], sys.argv[2]
    lines = open(source, encoding="utf-8").read().split("\n")
    checker = section(lines, "Special-pages constraint checker", "**State and lifecycle**", heading=True)
    listing = section(checker, "The complete list", "**Interfaces**")
    flags = []
    for line in listing:
        if line.startswith("- ") or line.startswith("*Written by the run itself"):
            flags += expand(line.split(":", 1)[1] if line.startswith("- ") else line)
    assert len(flags) == 243, len(flags)
    assert len(set(flags)) == 243, "a flag listed twice"
    macros = []
    for line in checker:
        m = re.match(r'\| (\d+) \| "(@CM_[^"]+)" \| "([A-Za-z]+)" \|', line)
        if m:
            assert int(m.group(1)) == len(macros) + 1, line
            macros.append((m.group(2), m.group(3)))
    assert len(macros) == 48, len(macros)
    with open(os.path.join(folder, "check_flags.txt"), "w") as out:
        out.write("".join(f + "\n" for f in flags))
    with open(os.path.join(folder, "check_macros.txt"), "w") as out:
        out.write("".join(f"{name} {feature}\n" for name, feature in macros))


if __name__ == "__main__":
    main()
