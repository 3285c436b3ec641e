#!/usr/bin/env python3
"""Captures real SNMP datagrams for the seed corpora: Debian's snmpd answers
the Net-SNMP tools (v1, v2c and v3) through a recording relay on loopback,
and snmptrap sends v1 and v2c traps to a recording listener.

  capture_snmp.py V1V2C_DIR V3_DIR   (snmp_message/ takes the first)

Each datagram becomes one file, named by direction and a counter."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Relay(threading.Thread):
    """Forwards datagrams between the tools and the agent, keeping both ways."""

    def __init__(self, agent_port, record):
        super().__init__(daemon=True)
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.agent = ("127.0.0.1", agent_port)
        self.record = record
        self.stop = False

    def run(self):
        back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        back.bind(("127.0.0.1", 0))
        self.front.settimeout(0.05)
        back.settimeout(0.05)
        client = None
        while not self.stop:
            try:
                data, client = self.front.recvfrom(65535)
                self.record("request", data)
                back.sendto(data, self.agent)
            except socket.timeout:
                pass
            try:
                data, _ = back.recvfrom(65535)
                self.record("reply", data)
                if client:
                    self.front.sendto(data, client)
            except socket.timeout:
                pass


def main():
    v12_dir, v3_dir = sys.argv[1], sys.argv[2]
    os.makedirs(v12_dir, exist_ok=True)
    os.makedirs(v3_dir, exist_ok=True)
    counter = {"n": 0}
    current = {"dir": v12_dir, "tag": "v2c"}

    def record(direction, data):
        counter["n"] += 1
        name = "%s-%s-%03d" % (current["tag"], direction, counter["n"])
        with open(os.path.join(current["dir"], name), "wb") as f:
            f.write(data)

    work = tempfile.mkdtemp()
    port = free_port()
    conf = os.path.join(work, "snmpd.conf")
    with open(conf, "w") as f:
        f.write("agentaddress udp:127.0.0.1:%d\n" % port)
        f.write("rocommunity public 127.0.0.1\n")
        f.write("rwcommunity private 127.0.0.1\n")
        f.write("createUser qvauth SHA \"authpassword\" AES \"privpassword\"\n")
        f.write("createUser qvnone\n")
        f.write("rouser qvauth priv\nrouser qvnone noauth\n")
        f.write("sysDescr Sample printer agent\nsysContact ops\nsysLocation room 1\n")
    env = dict(os.environ, SNMP_PERSISTENT_DIR=work, MIBS="", MIBDIRS=work)
    agent = subprocess.Popen(["/usr/sbin/snmpd", "-f", "-Lf", os.path.join(work, "log"), "-C", "-c", conf],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    relay = Relay(port, record)
    relay.start()
    try:
        for _ in range(200):
            if "NET-SNMP version" in open(os.path.join(work, "log")).read() if os.path.exists(
                    os.path.join(work, "log")) else False:
                break
            time.sleep(0.05)
        peer = "127.0.0.1:%d" % relay.port
        common = ["-On", "-t", "2", "-r", "0"]
        runs = [
            ("v1", v12_dir, ["snmpget", "-v1", "-c", "public", peer, "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0"]),
            ("v1", v12_dir, ["snmpget", "-v1", "-c", "public", peer, "1.3.6.1.2.1.1.99.0"]),
            ("v1", v12_dir, ["snmpgetnext", "-v1", "-c", "public", peer, "1.3.6.1.2.1.2.2.1"]),
            ("v1", v12_dir, ["snmpset", "-v1", "-c", "private", peer, "1.3.6.1.2.1.1.6.0", "s", "room 2"]),
            ("v2c", v12_dir, ["snmpget", "-v2c", "-c", "public", peer, "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0",
                              "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.99.0", "1.3.6.1.2.1.1.9.1.2.1"]),
            ("v2c", v12_dir, ["snmpbulkget", "-v2c", "-c", "public", "-Cn1", "-Cr8", peer, "1.3.6.1.2.1.1.1.0",
                              "1.3.6.1.2.1.2.2.1"]),
            ("v2c", v12_dir, ["snmpgetnext", "-v2c", "-c", "public", peer, "1.3.6.1.2.1.4.20.1.1"]),
            ("v2c", v12_dir, ["snmpgetnext", "-v2c", "-c", "public", peer, "1.3.6.1.2.1.31.1.1.1.6"]),
            ("v2c", v12_dir, ["snmpgetnext", "-v2c", "-c", "public", peer, "1.3.6.1.2.1.25.2.3.1.2"]),
            ("v2c", v12_dir, ["snmpgetnext", "-v2c", "-c", "public", peer, "1.3.6.1.9.9.9"]),
            ("v2c", v12_dir, ["snmpset", "-v2c", "-c", "public", peer, "1.3.6.1.2.1.1.6.0", "s", "x"]),
            ("v3", v3_dir, ["snmpget", "-v3", "-l", "authPriv", "-u", "qvauth", "-a", "SHA", "-A", "authpassword",
                            "-x", "AES", "-X", "privpassword", peer, "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0"]),
            ("v3", v3_dir, ["snmpget", "-v3", "-l", "noAuthNoPriv", "-u", "qvnone", peer, "1.3.6.1.2.1.1.1.0",
                            "1.3.6.1.2.1.1.5.0"]),
            ("v3", v3_dir, ["snmpget", "-v3", "-l", "noAuthNoPriv", "-u", "nobody", peer, "1.3.6.1.2.1.1.1.0"]),
            ("v3", v3_dir, ["snmpbulkget", "-v3", "-l", "noAuthNoPriv", "-u", "qvnone", "-Cr5", peer,
                            "1.3.6.1.2.1.2.2.1"]),
        ]
        for tag, folder, command in runs:
            current["dir"], current["tag"] = folder, tag
            subprocess.run(command[:1] + common + command[1:], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=20)
            time.sleep(0.1)
        # Traps to a recording listener.
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.bind(("127.0.0.1", 0))
        listener.settimeout(2)
        trap_peer = "127.0.0.1:%d" % listener.getsockname()[1]
        traps = [
            ["snmptrap", "-v1", "-c", "public", trap_peer, "1.3.6.1.4.1.9999", "127.0.0.1", "6", "17", "1234",
             "1.3.6.1.2.1.1.5.0", "s", "printer"],
            ["snmptrap", "-v1", "-c", "public", trap_peer, "1.3.6.1.6.3.1.1.5", "127.0.0.1", "3", "0", "55"],
            ["snmptrap", "-v2c", "-c", "public", trap_peer, "", "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.1.1",
             "i", "1", "1.3.6.1.2.1.1.3.0", "t", "99"],
            ["snmptrap", "-v2c", "-c", "public", trap_peer, "4242", "1.3.6.1.4.1.9999.0.1", "1.3.6.1.4.1.9999.1",
             "x", "0102ff", "1.3.6.1.4.1.9999.2", "a", "10.0.0.1", "1.3.6.1.4.1.9999.3", "c", "7",
             "1.3.6.1.4.1.9999.4", "C", "1234567890123", "1.3.6.1.4.1.9999.5", "u", "42"],
        ]
        current["dir"] = v12_dir
        for i, command in enumerate(traps):
            subprocess.run(command[:1] + ["-On"] + command[1:], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=20)
            try:
                data, _ = listener.recvfrom(65535)
                current["tag"] = "trap"
                record("packet", data)
            except socket.timeout:
                pass
    finally:
        relay.stop = True
        agent.terminate()
        agent.wait()


if __name__ == "__main__":
    main()
