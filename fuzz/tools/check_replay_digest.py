#!/usr/bin/env python3
"""Checks that the inputs of a target have outcomes of their own: runs the
inputs one after the other in one process, then each alone in a fresh one,
and compares the digest line each input's run appended to QV_FUZZ_DIGEST
(QvFuzz::Digest: what the parser gave back). Prints the inputs whose outcome
differs.

check_replay_digest.py COMMAND... -- INPUT...   (COMMAND: the replay binary
of a normal build, or the fuzz binary with -runs=1 -detect_leaks=0; a folder
stands for its files)"""
import os
import subprocess
import sys
import tempfile


def run(command, inputs, digest):
    env = dict(os.environ, QV_FUZZ_DIGEST=digest)
    with tempfile.TemporaryDirectory() as machine:
        env["QV_MACHINE"] = machine
        subprocess.run([*command, *inputs], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def main():
    if "--" not in sys.argv:
        sys.exit(__doc__)
    at = sys.argv.index("--")
    target, args = sys.argv[1:at], sys.argv[at + 1:]
    inputs = []
    for a in args:
        if os.path.isdir(a):
            inputs += [os.path.join(a, f) for f in os.listdir(a)]
        else:
            inputs.append(a)
    # The replay main runs its inputs sorted by name; given files, libFuzzer
    # runs them in the order given: sorted, both run them alike.
    inputs.sort()
    with tempfile.TemporaryDirectory() as work:
        together = os.path.join(work, "together")
        run(target, inputs, together)
        seen = lines(together)
        if len(seen) != len(inputs):
            sys.exit("expected %d digests, got %d" % (len(inputs), len(seen)))
        bad = 0
        for i, (path, line) in enumerate(zip(inputs, seen)):
            alone = os.path.join(work, "alone%d" % i)
            run(target, [path], alone)
            own = lines(alone)
            if own != [line]:
                bad += 1
                print("%s: differs after the inputs before it\n  together: %s\n  alone:    %s" % (path, line, own))
        print("%d of %d inputs differ" % (bad, len(inputs)))
        sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
