#!/usr/bin/env python3
"""The programs of the whole system of sim/system/systemsim.py (strovel,
busmerl, spirel, authrel) started in a state their parent leaves them in, as
some init systems and parents do, by the run's name:

  closed        standard input, output and error closed
  term-ignored  SIGTERM ignored
  blocked       every signal blocked

Each behaves as started from a shell: strovel reads the IP and hardware
addresses (0.13.0, 0.13.1) with the board's ifconfig, busmerl answers a bus
device's GET of its hardware address, and each program ends by SIGTERM
within 1 s of it.

Usage: test_inherited_state.py BUILD closed|term-ignored|blocked
"""
import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
sys.path.insert(0, HERE)
from processor_wait import Deadline, Stopwatch, wait_within  # noqa: E402
from systemsim import STROVEL_STREAMS, WAIT, run_test, wait_for  # noqa: E402
from test_board_reads import READY_WAIT, Qio, busmerl_address, check_addresses  # noqa: E402

STANDARD_DESCRIPTORS = (0, 1, 2)
ENDS_WITHIN = 1.0
# A GET that a busmerl still setting up its bus did not take is asked again.
ASK_AGAIN = 2.0
# The shortest wait for the end while the deadline has time left.
MIN_WAIT = 0.01


def close_standard_descriptors():
    for descriptor in STANDARD_DESCRIPTORS:
        os.close(descriptor)


def ignore_term():
    signal.signal(signal.SIGTERM, signal.SIG_IGN)


def block_every_signal():
    signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())


STATES = {"closed": close_standard_descriptors,
          "term-ignored": ignore_term,
          "blocked": block_every_signal}


def ends_on_term(system, name, process):
    """Sends SIGTERM and waits for the end it brings; the seconds it took."""
    process.send_signal(signal.SIGTERM)
    stopwatch = Stopwatch(system)
    deadline = Deadline(system, ENDS_WITHIN)
    while True:
        try:
            process.wait(timeout=max(deadline.left(), MIN_WAIT))
            break
        except subprocess.TimeoutExpired:
            # The deadline leaves out what a loaded machine held back.
            assert deadline.left() > 0, "%s still runs %.1f s after SIGTERM" % (name, ENDS_WITHIN)
    assert process.returncode == -signal.SIGTERM, \
        "%s ended with %d, not by SIGTERM" % (name, process.returncode)
    return stopwatch.seconds()


def check(system):
    wait_for(system.ready, READY_WAIT, "strovel's start-up")
    check_addresses(Qio(), lambda: wait_within(
        Deadline(system, WAIT), lambda left: busmerl_address(system, min(left, ASK_AGAIN)),
        "busmerl's answer to the GET of its hardware address"))
    # Each before the programs it links to, so that none ends for the loss
    # of a link instead.
    ended = [(name, ends_on_term(system, name, process))
             for name, process in (("busmerl", system.busmerl), ("strovel", system.strovel),
                                   ("spirel", system.spirel), ("authrel", system.authrel))]
    print("ended after SIGTERM: " + ", ".join("%s %.2f s" % taken for taken in ended), flush=True)


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in STATES:
        print(__doc__)
        return 2
    build, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    return run_test("test_inherited_state: %s" % name, "inherited-state-", build, check,
                    STROVEL_STREAMS, inherited=STATES[name])


if __name__ == "__main__":
    sys.exit(main())
