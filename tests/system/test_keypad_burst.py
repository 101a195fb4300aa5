#!/usr/bin/env python3
"""Three keypads press keys at random through busmerl, faster than anyone
would, on the whole system of sim/system/systemsim.py: strovel and busmerl
must still run afterwards, and strovel must still answer ECHO.

Each keypad's UI queues its own tasks for the one module while the others
do the same; a task may reach the front of the queue after its keypad has
moved on (its history taken back to the top menu by going to now playing,
or by a new stream), and such a task has to end on its own instead of ending
strovel.

The burst is drawn from a seeded random generator, so a run is repeated by
its seed, which the test prints. Usage:
  test_keypad_burst.py BUILD [--seed N] [--events N]
"""
import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "system"))
from systemsim import DEVICE, ECHO, ECHO_REPLY, WAIT, run_test  # noqa: E402

KEYPADS = [(0, 1, 5), (0, 2, 5), (0, 3, 5)]
DEFAULT_SEED = 4  # ends an unguarded strovel in every run seen
DEFAULT_EVENTS = 300
# Between two key events of the burst, whichever keypad sends them.
GAP_SECONDS = (0.002, 0.008)

# The keys a keypad sends, by kind: (event, first data word, second data
# word) as on the wire; the keypad's UI reads the second word as its d1.
MENU, BACK, OK, PAGE_UP, PAGE_DOWN, CHOOSE_ROW = 328, 18, 37, 41, 42, 453
PLAY, PAUSE, VOLUME_UP, VOLUME_DOWN = 26, 30, 11, 12
ROWS_CHOSEN = 7  # rows 0 to 6: a keypad's page and one beyond it
KEYS = {
    # MENU: the keypad fetches its list itself.
    "menu": [(MENU, 0, 0)],
    "page": [(PAGE_UP, 0, 0), (PAGE_DOWN, 0, 0)],
    "select": [(OK, 0, 0)] + [(CHOOSE_ROW, 0, row) for row in range(ROWS_CHOSEN)],
    "back": [(BACK, 0, 0)],
    # MENU with d1 1: the keypad goes home and strovel sends it the pages.
    "home": [(MENU, 0, 1)],
    "play": [(PLAY, 0, 0), (PAUSE, 0, 0)],
    "volume": [(VOLUME_UP, 0, 0), (VOLUME_DOWN, 0, 0)],
}
# Choosing rows is what walks the module; it comes up most.
WEIGHTS = {"menu": 3, "page": 2, "select": 6, "back": 2, "home": 2, "play": 1, "volume": 1}

# The task processor's info text, published under the machine's index.
TASK_PROC_INFO = "6.6.4.0.0.1.115.2"
IDLE = "StreamerTaskProc is idle."
# Queued selections of playable rows hold the loop a second each.
SETTLE_SECONDS = 20


def draw_burst(seed, events):
    """The burst in sending order, (keypad, kind, key) with the key as in
    KEYS, and the gap after each event."""
    rng = random.Random(seed)
    kinds = sorted(KEYS)
    weights = [WEIGHTS[kind] for kind in kinds]
    burst = []
    for _ in range(events):
        kind = rng.choices(kinds, weights)[0]
        burst.append((rng.choice(KEYPADS), kind, rng.choice(KEYS[kind])))
    return burst, [rng.uniform(*GAP_SECONDS) for _ in range(events)]


def program_running(system, name):
    processes = [p for p in system.processes if os.path.basename(p.args[0]) == name]
    assert processes, "%s was not started" % name
    return processes[0].poll() is None


def assert_running(system):
    for name in ("strovel", "busmerl"):
        assert program_running(system, name), "%s ended (status %s)" % (
            name, [p.returncode for p in system.processes
                   if os.path.basename(p.args[0]) == name][0])


def qio_read(system, path):
    seen = len(system.qio_lines.lines)
    system.qio_command("R " + path)
    end = time.monotonic() + WAIT
    while len(system.qio_lines.lines) <= seen:
        assert_running(system)
        assert time.monotonic() < end, "no QIO answer to R " + path
        time.sleep(0.05)
    return system.qio_lines.lines[seen]


def wait_for_quiet_tasks(system):
    """Until the task processor has taken every queued task and is idle
    (twice in a row, so not between two tasks), or the settling time is up:
    a task that waits for its time-out may still be running then."""
    end = time.monotonic() + SETTLE_SECONDS
    idle_reads = 0
    while time.monotonic() < end:
        assert_running(system)
        idle_reads = idle_reads + 1 if IDLE in qio_read(system, TASK_PROC_INFO) else 0
        if idle_reads == 2:
            return True
        time.sleep(0.2)
    return False


def echo_answered(system):
    replies = system.bus_lines.count("event %d " % ECHO_REPLY)
    system.event(DEVICE, ECHO)
    end = time.monotonic() + WAIT
    while system.bus_lines.count("event %d " % ECHO_REPLY) <= replies:
        assert_running(system)
        assert time.monotonic() < end, "ECHO was not answered"
        time.sleep(0.05)


def run(system, seed, events):
    system.strovel_lines.wait("Streamer is READY", 30)
    # Each keypad's first key creates its UI; Back at now playing opens its
    # menu, so the burst starts from a known place.
    for keypad in KEYPADS:
        system.event(keypad, BACK)
    system.strovel_lines.wait("SysProxy: CREATE NEW UI", WAIT, count=len(KEYPADS))
    burst, gaps = draw_burst(seed, events)
    system.quiet = True  # the burst's frames would bury the result
    started = time.monotonic()
    for (keypad, _, (event, first, second)), gap in zip(burst, gaps):
        system.event(keypad, event, first, second)
        time.sleep(gap)
    took = time.monotonic() - started
    print("test_keypad_burst: %d key events in %.1f s" % (events, took), flush=True)
    settled = wait_for_quiet_tasks(system)
    system.quiet = False
    if settled:
        print("test_keypad_burst: tasks done %.1f s after the burst"
              % (time.monotonic() - started - took), flush=True)
    else:
        print("test_keypad_burst: tasks still running after %d s" % SETTLE_SECONDS, flush=True)
    assert_running(system)
    echo_answered(system)
    assert_running(system)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--events", type=int, default=DEFAULT_EVENTS)
    options = parser.parse_args()
    print("test_keypad_burst: seed %d, %d events" % (options.seed, options.events), flush=True)

    def acknowledge_keypads(system):
        # The keypads acknowledge what strovel sends them, as real ones do:
        # an unacknowledged display message would hold its sender.
        system.bus_devices.update(KEYPADS)

    return run_test("test_keypad_burst (seed %d)" % options.seed, "strovel-burst-",
                    os.path.abspath(options.build),
                    lambda system: run(system, options.seed, options.events),
                    prepare=acknowledge_keypads)

if __name__ == "__main__":
    sys.exit(main())
