#!/usr/bin/python3
"""snmpd pass_persist helper: serves the device's ID object from the scripted
device's state file (read at every request, so a test can change it)."""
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


def main():
    state = sys.argv[1]
    out = sys.stdout
    for line in sys.stdin:
        command = line.strip()
        if command == "PING":
            out.write("PONG\n")
        elif command in ("get", "getnext"):
            oid = sys.stdin.readline().strip()
            value = device_id(state)
            found = oid == OID if command == "get" else parts(oid) < parts(OID)
            if value is not None and found:
                out.write(f"{OID}\nstring\n{value}\n")
            else:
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
