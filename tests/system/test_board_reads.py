#!/usr/bin/env python3
"""What strovel and busmerl read with the board's ifconfig, on the whole
system of sim/system/systemsim.py, by the run's name:

  address-late      ifconfig knows no eth0 yet at the first read of the
                    hardware address (0.13.1), as early at boot: that read
                    fails, and once ifconfig tells the address a read
                    within 10 s gives it.
  children-ignored  the programs start with SIGCHLD ignored, as a parent
                    that ignores it leaves them: strovel reads the IP and
                    hardware addresses (0.13.0, 0.13.1) and busmerl answers
                    a bus device's GET of its hardware address, as when
                    started normally.

Usage: test_board_reads.py BUILD address-late|children-ignored
"""
import os
import signal
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
sys.path.insert(0, HERE)
from processor_wait import Deadline, wait_within  # noqa: E402
from systemsim import DEVICE, QIO_PORT, STROVEL_STREAMS, WAIT, qc, run_test  # noqa: E402
from test_silent_askers import (BUSMERL, HARDWARE_ADDRESS, NO_ETH0_IFCONFIG,  # noqa: E402
                                bus_write, install_ifconfig)

READY_WAIT = 60  # start-up on a loaded machine
IP_ADDRESS = "192.168.1.20"
MAC_ADDRESS = "00:1B:2C:3D:4E:5F"
# A failed read is tried again after 5 s; the address is there well within this.
ADDRESS_BACK_WITHIN = 10.0
READ_INTERVAL = 0.5
ANSWER_PATH = (9, 0, 1)
# ifconfig once eth0 is there, without the stand-in's variables.
ETH0_IFCONFIG = """#!/bin/sh
echo "eth0      Link encap:Ethernet  HWaddr %s  "
echo "          inet addr:%s  Bcast:192.168.1.255  Mask:255.255.255.0"
""" % (MAC_ADDRESS, IP_ADDRESS)


class Qio:
    """A QIO connection of the test's own: one read, one answer line."""

    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", QIO_PORT), timeout=WAIT)
        self.pending = b""

    def read(self, path):
        self.sock.sendall(("R %s\n" % path).encode())
        while b"\n" not in self.pending:
            data = self.sock.recv(4096)
            if not data:
                raise AssertionError("strovel closed the QIO connection")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace")

    def close(self):
        self.sock.close()


def ready(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    return Qio()


def check_address_late(system):
    install_ifconfig(system, NO_ETH0_IFCONFIG)
    qio = ready(system)
    try:
        first = qio.read("0.13.1")
        assert not first.startswith("S "), "the first read without eth0 answered %r" % first
        install_ifconfig(system, ETH0_IFCONFIG)
        deadline = Deadline(system, ADDRESS_BACK_WITHIN)
        answers = []

        def read_address(_):
            answers.append(qio.read("0.13.1"))
            if answers[-1] != "S " + MAC_ADDRESS:
                time.sleep(READ_INTERVAL)
                raise AssertionError(answers[-1])
        wait_within(deadline, read_address, "the hardware address once eth0 is there (answers %s)"
                    % sorted(set(answers)))
    finally:
        qio.close()


def busmerl_address(system, wait=WAIT):
    """busmerl's answer to a bus device's GET of its hardware address, given
    the seconds it may take."""
    answered = threading.Event()
    data = []

    def see(at, frame):
        if frame.target != DEVICE or frame.source != BUSMERL or frame.type != qc.SET:
            return
        try:
            fields = frame.fields()
        except qc.FrameError:
            return
        if fields["destination"] == ANSWER_PATH:
            data.append(fields["data"])
            answered.set()
    system.bus_watchers.append(see)
    bus_write(system, qc.encode(BUSMERL, DEVICE, qc.GET, qc.get_body(HARDWARE_ADDRESS, ANSWER_PATH)))
    assert answered.wait(wait), "busmerl did not answer the GET of its hardware address"
    return data[0].split(b"\0")[0].decode(errors="replace")


def check_addresses(qio, address):
    """strovel's reads of the IP and hardware addresses on the QIO
    connection, and busmerl's hardware address as address() answers it."""
    try:
        for path, value in (("0.13.0", IP_ADDRESS), ("0.13.1", MAC_ADDRESS)):
            answer = qio.read(path)
            assert answer == "S " + value, "R %s answered %r" % (path, answer)
    finally:
        qio.close()
    answered = address()
    assert answered == MAC_ADDRESS, "busmerl answered its hardware address as %r" % answered


def check_children_ignored(system):
    check_addresses(ready(system), lambda: busmerl_address(system))


def ignore_children():
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)


RUNS = {"address-late": (check_address_late, None),
        "children-ignored": (check_children_ignored, ignore_children)}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in RUNS:
        print(__doc__)
        return 2
    build, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    check, inherited = RUNS[name]
    return run_test("test_board_reads: %s" % name, "board-reads-", build, check, STROVEL_STREAMS,
                    inherited=inherited)


if __name__ == "__main__":
    sys.exit(main())
