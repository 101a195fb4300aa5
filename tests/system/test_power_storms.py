#!/usr/bin/env python3
"""Storms of power signals on the whole system (sim/system/systemsim.py):
each storm is 100 signals, sent to strovel and spirel as the board sends
them, 0 to 5 ms apart (seeded; the seed is printed). Once both have taken
every signal, each must be in the state of the storm's last signal:
strovel's last power line (POWERED_DOWN or POWERED_UP) and spirel's
(powering its modules down or beginning their restart) say it.

Each signal is drawn at random from SIGRTMIN+1 (powered down) and SIGRTMIN
(powered), but for the storm's last --tail signals, which repeat its last
one. Signals that reach a program together can only be read as alternating:
a program whose loop stands still a while (a blocking wait) takes a run of
the storm in one piece and ends in the wrong state now and then, while one
that takes each signal as it comes ends right. So does one that a loaded
machine keeps from the processor while the storm goes on, however long:
the tail (20 by default) goes once both programs have taken the rest of
the storm, and the run then shows that whatever the storm left, each
follows the tail. --tail 0 gives storms drawn at random to their end,
whose figures hold on an idle machine only. The count of storms each
program ended right is printed. Usage:
  test_power_storms.py BUILD storms [--storms N] [--tail N] [--seed N]
"""
import argparse
import os
import random
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import WAIT, run_test, wait_for  # noqa: E402
from test_power_cycles import wait_ready  # noqa: E402

SIGNALS_PER_STORM = 100
APART_SECONDS = (0.0, 0.005)
# Far above what taking a storm's signals takes; a module restart that is
# under way does not hold them up.
SETTLE_SECONDS = WAIT * 3

STROVEL_TAKEN, SPIREL_TAKEN = "streamerMain: Received Signal ", "SPI signal: "
STROVEL_STATES = {"streamerMain: POWERED_DOWN": "down", "streamerMain: POWERED_UP": "up"}
SPIREL_STATES = {"Powering down Bridgeco modules": "down", "Initializing Bridgeco modules": "up"}


def last_state(lines, states):
    """The state the last of the program's power lines says, or None."""
    with lines.changed:
        for line in reversed(lines.lines):
            for text, state in states.items():
                if text in line:
                    return state
    return None


def send(system, rng, signals):
    for number in signals:
        for pid in (system.strovel.pid, system.spirel.pid):
            os.kill(pid, number)
        time.sleep(rng.uniform(*APART_SECONDS))


def wait_taken(system, sent, what):
    """Until both programs have taken that many signals in all."""
    wait_for(lambda: system.strovel_lines.count(STROVEL_TAKEN) >= sent
             and system.module_lines.count(SPIREL_TAKEN) >= sent,
             SETTLE_SECONDS, what)


def storm(system, rng, tail, count):
    """Sends storm number count to both programs; the state of its last
    signal. Its tail goes once both have taken the rest of it."""
    random_part = [rng.choice((signal.SIGRTMIN, signal.SIGRTMIN + 1))
                   for _ in range(SIGNALS_PER_STORM - tail)]
    tail_part = [rng.choice((signal.SIGRTMIN, signal.SIGRTMIN + 1))] * tail
    send(system, rng, random_part)
    if tail_part:
        wait_taken(system, (count - 1) * SIGNALS_PER_STORM + len(random_part),
                   "storm %d's signals before its tail to be taken" % count)
        send(system, rng, tail_part)
    return "up" if (random_part + tail_part)[-1] == signal.SIGRTMIN else "down"


def run_storms(system, storms, tail, rng):
    wait_ready(system)
    right = {"strovel": 0, "spirel": 0}
    wrong = []
    for count in range(1, storms + 1):
        wanted = storm(system, rng, tail, count)
        wait_taken(system, count * SIGNALS_PER_STORM, "storm %d's signals to be taken" % count)
        for name, lines, states in (("strovel", system.strovel_lines, STROVEL_STATES),
                                    ("spirel", system.module_lines, SPIREL_STATES)):
            state = last_state(lines, states)
            if state == wanted:
                right[name] += 1
            else:
                wrong.append("storm %d: %s %s, not %s" % (count, name, state, wanted))
    print("storms ended right: strovel %d of %d, spirel %d of %d"
          % (right["strovel"], storms, right["spirel"], storms), flush=True)
    assert not wrong, "; ".join(wrong)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder")
    parser.add_argument("run", choices=["storms"])
    parser.add_argument("--storms", type=int, default=10)
    parser.add_argument("--tail", type=int, default=20, choices=range(SIGNALS_PER_STORM + 1),
                        metavar="0-%d" % SIGNALS_PER_STORM)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    name = "test_power_storms: %d storms, tail %d, seed %d" % (options.storms, options.tail,
                                                               options.seed)
    rng = random.Random(options.seed)
    return run_test(name, "strovel-storms-", os.path.abspath(options.build),
                    lambda system: run_storms(system, options.storms, options.tail, rng))


if __name__ == "__main__":
    sys.exit(main())
