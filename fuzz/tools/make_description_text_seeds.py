#!/usr/bin/env python3
"""Small seeds for the description_text target, each one construct of the
sample's descriptions: the top-level statements of a file (its includes,
definitions and settings) alone, then each top-level block (a feature with
its options, a tab, a dialog, a constraint) under those statements, one block
of each shape (the set of keywords it holds and how deep it nests). A seed
holds at most max_len bytes (1 KiB, half the target's -max_len, so that
mutations can grow it): a longer block keeps its head and as many of its
children as fit. The target then runs on inputs of a few hundred bytes, not the
sample's whole files, and still meets every construct they hold.

Usage: make_description_text_seeds.py <sample folder> <corpus folder> [max_len, 1024]
"""
import hashlib
import os
import re
import sys

KEYWORD = re.compile(rb"^\s*([*#][A-Za-z_][A-Za-z0-9_]*:?)")


def items(lines):
    """Top-level items: a statement alone, or a statement with the block
    after it ({ ... } on the lines that follow)."""
    out, i = [], 0
    while i < len(lines):
        line = lines[i]
        j = i + 1
        if j < len(lines) and lines[j].strip() == b"{":
            depth = 0
            while j < len(lines):
                s = lines[j].strip()
                depth += s.count(b"{") - s.count(b"}")
                j += 1
                if depth <= 0:
                    break
            out.append(lines[i:j])
        else:
            out.append([line])
        i = j
    return out


def shape(block):
    words = set()
    depth = deepest = 0
    for line in block:
        s = line.strip()
        depth += s.count(b"{") - s.count(b"}")
        deepest = max(deepest, depth)
        m = KEYWORD.match(line)
        if m:
            words.add(m.group(1))
    return (tuple(sorted(words)), deepest)


def fit(block, limit):
    """The block cut to its head and the children that fit, braces closed."""
    text = b"".join(block)
    if len(text) <= limit:
        return text
    head, inner = block[:2], block[2:-1]
    kept, size = [], len(b"".join(head)) + len(block[-1])
    for child in items(inner):
        c = b"".join(child)
        if size + len(c) > limit:
            break
        kept.append(c)
        size += len(c)
    return b"".join(head) + b"".join(kept) + block[-1]


def is_comment(line):
    s = line.lstrip()
    return s.startswith(b"//") or s.startswith(b"*%")


def main():
    sample, corpus = sys.argv[1], sys.argv[2]
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    made = 0
    for name in ("qvsample.dxd", "qvsample.dxdt", "qvsample.dxds", "qvsample.dxi"):
        whole = open(os.path.join(sample, name), "rb").read().splitlines(keepends=True)
        # Comments are a construct of their own: the file's first lines keep
        # theirs, the blocks go without.
        opening = b"".join(whole[:12])
        lines = [line for line in whole if not is_comment(line)]
        top = items(lines)
        statements = [t[0] for t in top if len(t) == 1 and t[0].strip()]
        preamble = b"".join(statements)[: limit // 4]
        seeds = [opening, preamble]
        seen = set()
        for block in (t for t in top if len(t) > 1):
            key = shape(block)
            if key in seen:
                continue
            seen.add(key)
            seeds.append(preamble + fit(block, limit - len(preamble)))
        for seed in seeds:
            digest = hashlib.sha1(seed).hexdigest()[:10]
            with open(os.path.join(corpus, "construct-%s-%s" % (name.split(".")[1], digest)), "wb") as f:
                f.write(seed)
            made += 1
    print("%d seeds" % made)


if __name__ == "__main__":
    main()
