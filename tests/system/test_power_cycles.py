#!/usr/bin/env python3
"""Power cycles by signal to strovel on the whole system (sim/system/
systemsim.py), every one of which strovel must act on in order: its
csignal lines show a POWERED_DOWN and then a POWERED_UP for each, and
afterwards strovel answers a bus device's ECHO and a QIO read.

Runs:
  pairs   SIGRTMIN+1 and SIGRTMIN sent back to back, as a board that powers
          the module off and on again at once does; both reach strovel
          within one loop pass, and the power-down must not be lost.
  random  cycles powered down for a random while from 0.02 to 2 s (seeded;
          the seed is printed), ECHO and QIO answered after each.

strovel's output is read all the while (the system's relays), so it never
waits on a full pipe. Usage:
  test_power_cycles.py BUILD pairs|random [--cycles N] [--seed N]
"""
import argparse
import math
import os
import random
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import WAIT, run_test, wait_for  # noqa: E402
from test_running import bus_sync, qio_read  # noqa: E402

POWERED_DOWN, POWERED_UP = "streamerMain: POWERED_DOWN", "streamerMain: POWERED_UP"
DEFAULT_CYCLES = {"pairs": 50, "random": 40}
DEFAULT_SEED = 1
# How long a random cycle keeps strovel powered down, in seconds: drawn
# evenly on a log scale, so that a third of the cycles are short enough for
# both signals to meet within one loop pass.
DOWN_SECONDS = (0.02, 2.0)
# The system status: 1 once strovel's start-up tasks are done.
SYSTEM_STATUS, READY = "11.0", "1"


def power_lines(system):
    """strovel's power lines so far, each as DOWN or UP."""
    with system.strovel_lines.changed:
        return ["DOWN" if POWERED_DOWN in line else "UP"
                for line in system.strovel_lines.lines
                if POWERED_DOWN in line or POWERED_UP in line]


def wait_cycle_handled(system, cycle):
    """Until strovel has logged the power-up of the cycle (counted from 1);
    then its power lines must be a power-down and a power-up for each
    cycle, in that order."""
    try:
        system.strovel_lines.wait(POWERED_UP, WAIT, count=cycle)
    except RuntimeError:
        raise AssertionError("cycle %d: no %s within %d s; power lines %s" % (
            cycle, POWERED_UP, WAIT, power_lines(system)[-4:]))
    lines = power_lines(system)
    assert lines == ["DOWN", "UP"] * cycle, "cycle %d: power lines %s" % (cycle, lines[-6:])


def answers(system, what):
    """ECHO from a bus device and a QIO read are answered."""
    try:
        bus_sync(system)
        assert qio_read(system, SYSTEM_STATUS) == READY, "the system status is not %s" % READY
    except (AssertionError, RuntimeError) as error:
        raise AssertionError("%s: %s" % (what, error))


def down_seconds(rng):
    shortest, longest = DOWN_SECONDS
    return shortest * math.exp(rng.uniform(0, math.log(longest / shortest)))


def wait_ready(system):
    wait_for(lambda: qio_read(system, SYSTEM_STATUS) == READY, WAIT * 3, "strovel's start-up")


def run_pairs(system, cycles, _rng):
    wait_ready(system)
    pid = system.strovel.pid
    for cycle in range(1, cycles + 1):
        os.kill(pid, signal.SIGRTMIN + 1)
        os.kill(pid, signal.SIGRTMIN)
        wait_cycle_handled(system, cycle)
    answers(system, "after %d back-to-back pairs" % cycles)


def run_random(system, cycles, rng):
    wait_ready(system)
    pid = system.strovel.pid
    for cycle in range(1, cycles + 1):
        os.kill(pid, signal.SIGRTMIN + 1)
        time.sleep(down_seconds(rng))  # the board's time without power
        os.kill(pid, signal.SIGRTMIN)
        wait_cycle_handled(system, cycle)
        answers(system, "after cycle %d" % cycle)


RUNS = {"pairs": run_pairs, "random": run_random}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder")
    parser.add_argument("run", choices=sorted(RUNS))
    parser.add_argument("--cycles", type=int)
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    options = parser.parse_args()
    cycles = options.cycles or DEFAULT_CYCLES[options.run]
    name = "test_power_cycles: %s (%d cycles, seed %d)" % (options.run, cycles, options.seed)
    rng = random.Random(options.seed)
    return run_test(name, "strovel-cycles-", os.path.abspath(options.build),
                    lambda system: RUNS[options.run](system, cycles, rng))


if __name__ == "__main__":
    sys.exit(main())
