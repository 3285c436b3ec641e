#!/usr/bin/env python3
"""The rows of scripts/bench.sh's comparison tables.

  bench_rows.py header KIND                       the column heads (KIND: peer or baseline)
  bench_rows.py time LABEL ROUNDS A B [options]   a timed row, A and B run in turn
  bench_rows.py bytes LABEL OURS PEER [options]   a row of job sizes
  bench_rows.py ratio A B                         A / B as the rows print it

A timed row runs A, B, A, B, ... ROUNDS times each and prints the medians,
the spread (the largest distance of a run from its median, in per cent of
it) and the load average when the row ended. A and B are commands quoted for
the shell. A side's figure is its wall time, with --cpu 1 the processor
time (user and system) of its process, or, with --a-figure REGEX, the
number that REGEX (one group) finds in its standard output (with
--a-invert K: K divided by that number, a rate made a time; --unit MB for a
figure in megabytes). --goal TEXT says in the notes what ratio is aimed at. With --a2 and
--b2 each side runs a second command too, and its figure is (second - first)
/ --span: the cost of the work the second run adds (pages, say), without the
start-up both share.

A run that writes to standard error (a peer's warning) or fails makes the
row print what it said instead of a ratio: the two sides did not do the same
work. A bytes row does the same with --peer-err FILE (the peer's standard
error kept) and, with --render GPCL6, renders both jobs with GhostPCL at 100
dpi and names the pages whose pictures differ.
"""
import os
import re
import resource
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

FMT = "%-54s %18s %18s %7s  %s"


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def header(kind):
    print(FMT % ("", "project", kind, "ratio", "notes"))


def ratio(a, b):
    """a / b to two decimals, or to two figures below 0.1."""
    if not b:
        return "-"
    r = a / b
    return f"{r:.2f}" if r >= 0.1 else f"{r:.2g}"


def row(label, ours, peer, ratio, note):
    print(FMT % (label, ours, peer, ratio, note), flush=True)


class Failed(Exception):
    pass


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(cmd, figure=None, invert=None, cpu=False):
    """Seconds (or the figure the regex finds) of one run of cmd."""
    start = cpu_of_children() if cpu else time.perf_counter()
    p = subprocess.run(shlex.split(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = (cpu_of_children() if cpu else time.perf_counter()) - start
    err = p.stderr.decode(errors="replace").strip()
    if p.returncode != 0 or err:
        name = os.path.basename(shlex.split(cmd)[0])
        first = err.splitlines()[0] if err else ""
        raise Failed(f"{name} {'exit ' + str(p.returncode) if p.returncode else 'warns'}: {first}"[:160])
    if figure:
        m = re.search(figure, p.stdout.decode(errors="replace"))
        if not m:
            raise Failed(f"no figure /{figure}/ in the output of {os.path.basename(shlex.split(cmd)[0])}")
        return float(invert) / float(m.group(1)) if invert else float(m.group(1))
    return took


def shown(values, unit):
    med = statistics.median(values)
    spread = max(abs(v - med) for v in values) / med * 100 if med else 0.0
    if unit == "ms":
        return med, f"{med * 1000:.3f} ms ±{spread:.0f}%"
    if unit == "us":
        return med, f"{med * 1e6:.1f} us ±{spread:.0f}%"
    if unit == "MB":
        return med, f"{med:.1f} MB ±{spread:.0f}%"
    return med, f"{med:.4f} s ±{spread:.0f}%"


def time_row(argv):
    label, rounds, a, b = argv[0], int(argv[1]), argv[2], argv[3]
    opts = dict(zip(argv[4::2], argv[5::2]))
    span = float(opts.get("--span", "1"))
    unit = opts.get("--unit", "s")
    cpu = opts.get("--cpu") == "1"
    sides = [(a, opts.get("--a2"), opts.get("--a-figure"), opts.get("--a-invert")),
             (b, opts.get("--b2"), opts.get("--b-figure"), opts.get("--b-invert"))]
    values = [[], []]
    try:
        for _ in range(rounds):
            for i, (first, second, figure, invert) in enumerate(sides):
                v = run(first, figure, invert, cpu)
                if second:
                    v = (run(second, figure, invert, cpu) - v) / span
                values[i].append(v)
    except Failed as e:
        row(label, "-", "-", "-", f"not compared: {e}")
        return
    (ma, sa), (mb, sb) = shown(values[0], unit), shown(values[1], unit)
    goal = opts.get("--goal")
    row(label, sa, sb, ratio(ma, mb), (f"goal {goal}; " if goal else "") + f"{rounds} paired runs, load {load()}")


def read_ppm(path):
    """(width, height, pixels) of a binary PPM."""
    data = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i)
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[i + 1:i + 1 + w * h * 3]


def render(gpcl6, job, folder, name):
    """The pages of a job as PPM files rendered by GhostPCL at 100 dpi."""
    out = os.path.join(folder, name + "-%d.ppm")
    p = subprocess.run([gpcl6, "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-r100", "-o", out, job],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.decode(errors="replace").strip()
    if err:
        raise Failed(f"GhostPCL on {os.path.basename(job)}: {err.splitlines()[0]}"[:160])
    pages, n = [], 1
    while os.path.exists(out % n):
        pages.append(read_ppm(out % n))
        n += 1
    return pages


def blocks(w, h, px, side=8):
    """Mean of each channel over side x side blocks of a page."""
    bw, bh = w // side, h // side
    sums = [0] * (bw * bh * 3)
    for y in range(bh * side):
        row = px[y * w * 3:(y * w + bw * side) * 3]
        base = (y // side) * bw * 3
        for c in range(3):
            chan = row[c::3]
            for bx in range(bw):
                sums[base + bx * 3 + c] += sum(chan[bx * side:(bx + 1) * side])
    return bw, bh, [v / (side * side) for v in sums]


def differing(ours, peer):
    """What differs between two renderings, or None. Pages are compared in
    blocks of 8 x 8 pixels at 100 dpi (2 mm): a block differs when a channel's
    mean is more than 48 apart, a page when more than 0.2 % of its blocks do.
    Edges of text and one-pixel lines that fall a pixel apart change a
    block's mean a little; a missing box, line, text or image changes it a
    lot."""
    if len(ours) != len(peer):
        return f"{len(ours)} pages against {len(peer)}"
    bad, seen = [], {}
    for n, ((w, h, a), (w2, h2, b)) in enumerate(zip(ours, peer), 1):
        if (w, h) != (w2, h2):
            bad.append(f"page {n} is {w}x{h} against {w2}x{h2} pixels")
            continue
        key = (hash(a), hash(b))
        if key not in seen:
            bw, bh, ma = blocks(w, h, a)
            _, _, mb = blocks(w, h, b)
            off = sum(1 for i in range(0, len(ma), 3)
                      if max(abs(ma[i + c] - mb[i + c]) for c in range(3)) > 48)
            seen[key] = off * 100 / (bw * bh)
        if seen[key] > 0.2:
            bad.append(f"page {n}: {seen[key]:.1f}% of its 2 mm blocks differ")
    if len(bad) > 3:
        bad = bad[:3] + [f"{len(bad) - 3} more pages"]
    return "; ".join(bad) or None


def bytes_row(argv):
    label, ours, peer = argv[0], argv[1], argv[2]
    opts = dict(zip(argv[3::2], argv[4::2]))
    a, b = os.path.getsize(ours), os.path.getsize(peer)
    try:
        err_file = opts.get("--peer-err")
        if err_file and os.path.getsize(err_file):
            first = open(err_file, errors="replace").read().strip().splitlines()[0]
            raise Failed(f"the peer warns: {first}"[:160])
        if "--render" in opts:
            with tempfile.TemporaryDirectory() as folder:
                diff = differing(render(opts["--render"], ours, folder, "ours"),
                                 render(opts["--render"], peer, folder, "peer"))
            if diff:
                raise Failed(f"renders differently: {diff}")
    except Failed as e:
        row(label, str(a), str(b), "-", f"not compared: {e}")
        return
    row(label, str(a), str(b), ratio(a, b), opts.get("--note", ""))


if __name__ == "__main__":
    what, rest = sys.argv[1], sys.argv[2:]
    if what == "header":
        header(rest[0])
    elif what == "time":
        time_row(rest)
    elif what == "bytes":
        bytes_row(rest)
    elif what == "ratio":
        print(ratio(float(rest[0]), float(rest[1])))
    else:
        sys.exit(f"bench_rows.py: unknown row kind {what}")
