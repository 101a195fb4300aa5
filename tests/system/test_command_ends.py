#!/usr/bin/env python3
"""A command that strovel runs ends with strovel, on the whole system of
sim/system/systemsim.py: a QIO client reads the IP address (0.13.0, which
strovel reads with ifconfig) while ifconfig hangs, and strovel is ended, by
the run's name:

  sigterm  SIGTERM, as the board's shutdown sends it
  quit     QIO's X

Within 3 s of strovel's end no process of the command is left: neither the
hanging ifconfig nor the sleeper it started.
Usage: test_command_ends.py BUILD sigterm|quit
"""
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
sys.path.insert(0, HERE)
from systemsim import STROVEL_STREAMS, WAIT, run_named_test  # noqa: E402
from test_silent_askers import install_ifconfig  # noqa: E402

READY_WAIT = 60  # start-up on a loaded machine
ENDED_WITHIN = 3.0
PIDS = "ifconfig-pids"
# Notes its own process and the sleeper's, and waits for the sleeper.
HANGING_IFCONFIG = """#!/bin/sh
echo $$ >> "$DEVICE_ROOT/%s"
sleep 600 &
echo $! >> "$DEVICE_ROOT/%s"
wait
""" % (PIDS, PIDS)


def noted_pids(system):
    """The two processes the hanging ifconfig notes, once it has noted them."""
    path = os.path.join(system.root, PIDS)
    end = time.monotonic() + WAIT
    while True:
        try:
            with open(path) as noted:
                pids = [int(word) for word in noted.read().split()]
        except FileNotFoundError:
            pids = []
        if len(pids) >= 2:
            return pids
        if time.monotonic() > end:
            raise AssertionError("ifconfig did not start within %d s of the read" % WAIT)
        time.sleep(0.02)


def ended(pid):
    """Gone, or exited and not collected yet."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            line = stat.read()
    except (FileNotFoundError, ProcessLookupError):
        return True
    return line[line.rindex(")") + 2] == "Z"


def check(system, stop):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    install_ifconfig(system, HANGING_IFCONFIG)
    system.qio_command("R 0.13.0")
    pids = noted_pids(system)
    stop(system)
    system.strovel.wait(timeout=WAIT)
    end = time.monotonic() + ENDED_WITHIN
    while not all(ended(pid) for pid in pids):
        if time.monotonic() > end:
            left = [pid for pid in pids if not ended(pid)]
            raise AssertionError("processes %s of the command outlived strovel by %.0f s"
                                 % (left, ENDED_WITHIN))
        time.sleep(0.02)


RUNS = {"sigterm": (lambda system: check(system, lambda s: s.strovel.send_signal(signal.SIGTERM)),
                    None),
        "quit": (lambda system: check(system, lambda s: s.qio_command("X")), None)}


def main():
    return run_named_test("test_command_ends", __doc__, RUNS, "command-ends-",
                          STROVEL_STREAMS, sys.argv)


if __name__ == "__main__":
    sys.exit(main())
