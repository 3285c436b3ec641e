#!/usr/bin/env python3
"""Checks that an input of the escapes target has an outcome of its own: runs
the inputs one after the other in one process, then each alone in a fresh
one, and compares what every escape returned and wrote (the target's
QV_FUZZ_ESCAPE_DIGEST lines). Prints the inputs whose outcome differs.

check_escape_replay.py [--digest-env NAME] COMMAND... -- INPUT...   (COMMAND:
the replay binary of a normal build, or the fuzz binary with -detect_leaks=0,
as libFuzzer runs an input again to look for a leak; a folder stands for its
files). --digest-env: the variable through which another target writes its
lines (QV_FUZZ_DIGEST: what a parse gave back; QV_FUZZ_INPUT_DIGEST: what the
per-user key's targets read); it takes inputs of any size."""
import os
import subprocess
import sys
import tempfile


def run(command, inputs, digest, variable):
    env = dict(os.environ)
    env[variable] = digest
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
    variable, smallest = "QV_FUZZ_ESCAPE_DIGEST", 5
    if target[:1] == ["--digest-env"]:
        variable, smallest, target = target[1], 0, target[2:]
    inputs = []
    for a in args:
        if os.path.isdir(a):
            inputs += sorted(os.path.join(a, f) for f in os.listdir(a))
        else:
            inputs.append(a)
    # The replay main runs its inputs sorted by name; libFuzzer in the
    # order given: sorted, both run them alike.
    inputs.sort()
    inputs = [i for i in inputs if os.path.getsize(i) >= smallest]
    with tempfile.TemporaryDirectory() as work:
        together = os.path.join(work, "together")
        run(target, inputs, together, variable)
        seen = lines(together)
        if len(seen) != len(inputs):
            sys.exit("expected %d digests, got %d" % (len(inputs), len(seen)))
        bad = 0
        for i, (path, line) in enumerate(zip(inputs, seen)):
            alone = os.path.join(work, "alone%d" % i)
            run(target, [path], alone, variable)
            own = lines(alone)
            if own != [line]:
                bad += 1
                print("%s: differs after the inputs before it\n  together: %s\n  alone:    %s" % (path, line, own))
        print("%d of %d inputs differ" % (bad, len(inputs)))
        sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
