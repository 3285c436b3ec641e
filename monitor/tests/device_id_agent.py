#!/usr/bin/python3
"""snmpd pass_persist helper: serves the device's ID object from the scripted
device's state file, and the objects listed in "<state>.objects" (one a line:
OID, type, value, separated by tabs) below the subtree given as the second
argument. Both are read at every request, so a test can change them."""
import sys

OID = ".1.3.6.1.4.1.32473.8.64.4.2.1.7.2.28110202"


def parts(oid):
    return [int(p) for p in oid.strip(".").split(".") if p.isdigit()]


def device_id(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read().rstrip("\n")
    except OSError:
        return None


def objects(path, root):
    found = []
    if device_id(path) is not None:
        found.append((OID, "string", device_id(path)))
    try:
        with open(path + ".objects", encoding="latin-1") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) == 3:
                    found.append(("." + fields[0].strip("."), fields[1], fields[2]))
    except OSError:
        pass
    top = parts(root)
    found = [o for o in found if parts(o[0])[: len(top)] == top]
    return sorted(found, key=lambda o: parts(o[0]))


def main():
    state = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else OID
    out = sys.stdout
    for line in sys.stdin:
        command = line.strip()
        if command == "PING":
            out.write("PONG\n")
        elif command in ("get", "getnext"):
            oid = sys.stdin.readline().strip()
            answer = None
            for o in objects(state, root):
                if (command == "get" and parts(o[0]) == parts(oid)) or (
                        command == "getnext" and parts(oid) < parts(o[0])):
                    answer = o
                    break
            if answer is not None and answer[1] != "none":
                out.write(f"{answer[0]}\n{answer[1]}\n{answer[2]}\n")
            else:
                # "none": the agent stops answering here (a walk ends).
                out.write("NONE\n")
        elif command == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            out.write("not-writable\n")
        elif command == "":
            break
        out.flush()


if __name__ == "__main__":
    main()
