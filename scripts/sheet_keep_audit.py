#!/usr/bin/env python3
"""Which of a sample printer's sheet choices a later session keeps and a job carries.

  sheet_keep_audit.py BUILD SAMPLE [preferences|properties] [--out FILE]

BUILD is a build folder (build/x64), SAMPLE a printer folder name under its
testdata/printers (qv-sample-photo). For every tab of the sheet, and every
dialog a tab's button opens (two levels deep), each control is changed once
as a user changes it with "qvhost preferences" (or "properties"): a button
or box clicked, another item picked, a number raised by one, a text
lengthened. Each change runs on a copy of one freshly installed machine
folder; then a new process opens the same tab or dialog again and prints the
sample document. One JSON line per change:

  kept      the tab or dialog a new process shows differs from a fresh one
  stored    the first process said "Stored as ..." (or Apply kept it)
  job       "same" or "differs" from a fresh machine's job (times left out),
            with the PJL lines that only the changed job has; "failed" when
            the changed machine printed no job
  show      lines of "show" that a fresh machine does not list

A change that is "stored" while not "kept" and whose job is "same" is a
candidate: the sheet said it stored what the next session does not have.
Push buttons that act (Defaults, units) and changes a constraint refuses
land there too; read the pictures (--png folders beside FILE) to tell.
Runs on cores 2-14, one qvhost at a time.
"""
import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = {"OK", "Cancel", "Apply", "Help", "Close"}


class Audit:
    def __init__(self, build, sample, sheet, out):
        self.qvhost = os.path.join(build, "tools", "qvhost")
        self.driver = os.path.join(build, "testdata", "printers", sample)
        self.sheet, self.out, self.count = sheet, out, 0
        self.pictures = os.path.splitext(out.name)[0] + "-pictures" if out is not sys.stdout else tempfile.mkdtemp()
        self.base = tempfile.mkdtemp(prefix="sheet-audit-")
        self.run(["install", "--name", "P", "--driver", self.driver], self.base)
        machine = self.fresh()
        self.job = self.print_job(machine)
        self.shown = self.show(machine)
        shutil.rmtree(machine)

    def run(self, args, machine):
        env = dict(os.environ, QV_MACHINE=machine)
        r = subprocess.run(["taskset", "-c", "2-14", self.qvhost] + args, env=env, capture_output=True, text=True,
                           errors="replace", timeout=120)
        return r.returncode, r.stdout, r.stderr

    def fresh(self):
        self.count += 1
        folder = tempfile.mkdtemp(prefix="sheet-audit-m-")
        shutil.rmtree(folder)
        shutil.copytree(self.base, folder, symlinks=True)
        return folder

    def steps(self, context, more, machine, png=None):
        args = [self.sheet, "--printer", "P"] + (["--png", png] if png else [])
        return self.run(args + context + more, machine)

    @staticmethod
    def without_times(job):
        job = re.sub(rb"(DATE|TIME)=[\d/:]+", rb"\1=", job)
        job = re.sub(rb"\[\d{4},\d\d/\d\d,\d\d:\d\d:\d\d\]", b"[]", job)
        return re.sub(rb"\[\d+ms\]", b"[]", job)

    def print_job(self, machine):
        path = os.path.join(machine, "job.pxl")
        code, _, err = self.run(["print", "--printer", "P", "--out", path], machine)
        return self.without_times(open(path, "rb").read()) if code == 0 and os.path.exists(path) else b"failed " + err.encode()

    def show(self, machine):
        return self.run(["show", "--printer", "P"] + (["--defaults"] if self.sheet == "properties" else []), machine)[1]

    @staticmethod
    def picture(folder):
        # The first window pictured after the last step: the tab or dialog the steps ended on.
        found = sorted(glob.glob(os.path.join(folder, "*after_the_last_step*.png")))
        return hashlib.md5(open(found[0], "rb").read()).hexdigest() if found else None

    def offers(self, context):
        machine = self.fresh()
        _, _, err = self.steps(context, ["click=__none__"], machine)
        shutil.rmtree(machine)
        found = {}
        for line in err.splitlines():
            m = re.match(r"  (tabs|buttons|lists and combo boxes|edit boxes): (.*)", line)
            if m:
                found[m.group(1)] = re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2))
        return found

    def read(self, context, control):
        machine = self.fresh()
        _, out, _ = self.steps(context, ["read=" + control, "cancel"], machine)
        shutil.rmtree(machine)
        part = out.split("step read=" + control, 1)[-1]
        texts = re.findall(r'^  "(.*)"$', part, re.M)
        # A list's item may hold a NUL of its own, which no command line takes.
        items = [i.split("\0")[0] for i in re.findall(r'^  item "(.*)"$', part, re.M)]
        return (texts[0] if texts else ""), items

    def change(self, context, step):
        n = self.count
        before, changed, later = (os.path.join(self.pictures, "%d%s" % (n, s)) for s in "abc")
        machine = self.fresh()
        _, out, _ = self.steps(context, [], machine, before)
        shutil.rmtree(machine)
        machine = self.fresh()
        code, out1, err1 = self.steps(context, [step], machine, changed)
        _, out2, _ = self.steps(context, [], machine, later)
        job = self.print_job(machine)
        pjl = lambda b: {l for l in b.split(b"\n") if l.startswith(b"@PJL")}
        row = {
            "context": context, "step": step,
            "kept": self.picture(later) != self.picture(before),
            "stored": "Stored as" in out1,
            # A job that did not print (a popup the tool cannot answer, such
            # as the job-accounting sibling's) compares with nothing.
            "job": "failed" if job.startswith(b"failed ") else "same" if job == self.job else "differs",
            "pjl": sorted(l.decode(errors="replace") for l in pjl(job) - pjl(self.job)),
            "show": sorted(set(self.show(machine).splitlines()[1:]) - set(self.shown.splitlines()[1:]))[:4],
            "error": err1.strip()[-300:], "pictures": [before, changed, later],
        }
        shutil.rmtree(machine)
        print(json.dumps(row), file=self.out, flush=True)

    def walk(self, context, depth):
        found = self.offers(context)
        tabs = found.get("tabs", [])
        if not context and tabs:
            for t in tabs:
                self.walk(["tab=" + t], depth)
            return
        for button in found.get("buttons", []):
            if button in SKIP or button in tabs:
                continue
            machine = self.fresh()
            _, out, _ = self.steps(context, ["click=" + button, "click=__none__"], machine)
            shutil.rmtree(machine)
            if re.search(r'^dialog "', out.split("step click=" + button, 1)[-1], re.M) and depth < 2:
                self.walk(context + ["click=" + button], depth + 1)
            else:
                self.change(context, "click=" + button)
        for label in found.get("lists and combo boxes", []):
            control = "#" + re.search(r"#(\d+)$", label).group(1)
            current, items = self.read(context, control)
            others = [i for i in items if i != current and i.strip()]
            for item in others[-1:] + others[:1] if len(others) > 2 else others[-1:]:
                self.change(context, "pick=%s:%s" % (control, item))
        for label in found.get("edit boxes", []):
            control = "#" + re.search(r"#(\d+)$", label).group(1)
            current, _ = self.read(context, control)
            number = re.match(r"^(-?\d+)(\.\d+)?", current)
            text = str(int(number.group(1)) + 1) + (number.group(2) or "") if number else (current + "Q" if current else "Quill")
            self.change(context, "type=%s:%s" % (control, text))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build")
    p.add_argument("sample")
    p.add_argument("sheet", nargs="?", default="preferences", choices=["preferences", "properties"])
    p.add_argument("--out")
    a = p.parse_args()
    out = open(a.out, "w") if a.out else sys.stdout
    audit = Audit(a.build, a.sample, a.sheet, out)
    try:
        audit.walk([], 0)
    finally:
        shutil.rmtree(audit.base, ignore_errors=True)


if __name__ == "__main__":
    main()
