#!/usr/bin/env python3
"""The zone's last word, ON or OFF, holds however the keys fall against a
service restore and the module's link, on the whole system of
sim/system/systemsim.py. A keypad plays Harbour FM, which strovel stores
for a restore (the module's stand-in reports it as "play 7001"); then, one
case after the other on the same system, the zone controller's keys come at
the moments the case gives (s after its first step), with the module
stopped (the zone switched off) or the station playing before it:

  keys     the link up: ON, OFF and ON at spacings from 0.1 to 3 s: the
           station plays at the end, started by the module exactly once
           after the last ON and never asked for by its URL.
  outage   the link lost through the keys and back 2 to 20 s later: ON with
           the link lost at once, OFF 0.3 s and ON 0.8 s after the ON, the
           link back at 2 s and at 20 s; ON, OFF 0.3 s later, the link lost
           at 0.5 s, ON at 1 s, back at 3 s; the station playing, the link
           lost, OFF 1 s and ON 2 s later, the link back at 4 s: the station
           plays at the end, started at most once after the last ON (not at
           all where the module kept it), never asked for by its URL.
  off-last OFF as the last key: ON and OFF 0.1 and 0.3 s later with the link
           up (the restore in progress, its choice of the station sent);
           ON with the link lost at once, OFF 0.3 s later, the link back at
           2 s; the station playing, the link lost, OFF 1 s later, back at
           4 s: nothing plays after the OFF, not even for a moment: the
           module's stand-in reports itself stopped within 0.3 s of the
           moment the OFF could reach it (as it was sent, or as the link
           came back), starts no stream after the OFF and ends stopped.

Each case waits, before it counts, until strovel's restore has ended and
its task processor has been idle for a while.

Usage: test_zone_word.py BUILD keys|outage|off-last
"""
import argparse
import collections
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import WAIT, run_test  # noqa: E402
from processor_wait import Deadline  # noqa: E402
from test_pending_endings import link_back, lose_link, restart_spirel  # noqa: E402
from test_restore_outage import (STATION_STARTS, STREAMS, stop_spirel,  # noqa: E402
                                 store_station, wait_settled)
from test_running import (KEY_OFF, KEY_ON, STATION_ID, STATION_URL, STOP_KEY,  # noqa: E402
                          bus_event, module_play, stop_module)

PLAYS_STATION = "play " + STATION_ID
STOPPED = "empty -"
# What the module's stand-in logs as it is asked for the station's URL.
URL_ASKED = ("RX", "reg 79", STATION_URL)
STOP_RECEIVED = ("RX", STOP_KEY)
# strovel took the zone's ON and starts the restore.
ON_TAKEN = "restoring BreadCrumbs: Loading..."
# Within this long of the last step the station plays, and within this
# long of the moment an OFF could reach the module it stops (s, the time
# that a loaded machine did not stretch).
PLAY_SECONDS = 10
STOP_SECONDS = 0.3

ON, OFF, LOSE, BACK = "ON", "OFF", "lose", "back"
Case = collections.namedtuple("Case", "name playing steps")


def keys_case(first, second):
    """ON, OFF first s later, ON second s after the OFF, the module stopped."""
    return Case("ON, OFF %g s later, ON %g s after it" % (first, second), False,
                [(0, ON), (first, OFF), (first + second, ON)])


CASES = {
    "keys": [keys_case(first, second) for first, second in
             ((0.1, 0.1), (0.1, 0.3), (0.3, 0.8), (1, 1), (3, 0.3), (0.3, 3))],
    "outage": [
        Case("ON with the link lost at once, OFF at 0.3 s, ON at 0.8 s, the link back at 2 s",
             False, [(0, ON), (0, LOSE), (0.3, OFF), (0.8, ON), (2, BACK)]),
        Case("ON with the link lost at once, OFF at 0.3 s, ON at 0.8 s, the link back at 20 s",
             False, [(0, ON), (0, LOSE), (0.3, OFF), (0.8, ON), (20, BACK)]),
        Case("ON, OFF at 0.3 s, the link lost at 0.5 s, ON at 1 s, the link back at 3 s", False,
             [(0, ON), (0.3, OFF), (0.5, LOSE), (1, ON), (3, BACK)]),
        Case("the station playing, the link lost, OFF at 1 s, ON at 2 s, the link back at 4 s",
             True, [(0, LOSE), (1, OFF), (2, ON), (4, BACK)]),
    ],
    "off-last": [
        Case("ON, OFF 0.1 s later", False, [(0, ON), (0.1, OFF)]),
        Case("ON, OFF 0.3 s later", False, [(0, ON), (0.3, OFF)]),
        Case("ON with the link lost at once, OFF at 0.3 s, the link back at 2 s", False,
             [(0, ON), (0, LOSE), (0.3, OFF), (2, BACK)]),
        Case("the station playing, the link lost, OFF at 1 s, the link back at 4 s", True,
             [(0, LOSE), (1, OFF), (4, BACK)]),
    ],
}


def lines_since(lines, seen):
    with lines.changed:
        return lines.lines[seen:]


def holding(lines, parts):
    return [i for i, line in enumerate(lines) if all(part in line for part in parts)]


def run_steps(system, steps):
    """The case's steps at their moments; ON followed at once by the link's
    loss loses it once strovel has taken the ON. Returns the module's line
    counts as the last ON and the first OFF were sent (None for none),
    whether the link was up at that OFF, and a Deadline for the module's
    stop, started as the last OFF could reach it: as it was sent, or as the
    link came back after it."""
    start = time.monotonic()
    last_on = first_off = off_link_up = stop_clock = on_taken_from = None
    previous = None
    link_up = True
    stop_waits = False
    for moment, what in steps:
        # The keys' and the link's moments are the case's own timing.
        time.sleep(max(0.0, start + moment - time.monotonic()))
        if what in (ON, OFF):
            seen = len(system.module_lines.lines)
            if what == ON:
                last_on = seen
                on_taken_from = len(system.strovel_lines.lines)
            elif first_off is None:
                first_off = seen
                off_link_up = link_up
            bus_event(system, KEY_ON if what == ON else KEY_OFF)
            stop_clock = Deadline(system, STOP_SECONDS) if what == OFF and link_up else None
            stop_waits = what == OFF and not link_up
        elif what == LOSE:
            if previous == ON:
                strovel_took_on(system, on_taken_from)
            lose_link(system, lambda: stop_spirel(system))
            link_up = False
        else:
            link_back(system, lambda: restart_spirel(system))
            link_up = True
            if stop_waits:
                stop_clock = Deadline(system, STOP_SECONDS)
        previous = what
    return last_on, first_off, off_link_up, stop_clock


def strovel_took_on(system, since):
    """Until strovel has taken the ON sent when it had that many lines: the
    restore starts."""
    lines = system.strovel_lines
    end = time.monotonic() + WAIT
    with lines.changed:
        while not any(ON_TAKEN in line for line in lines.lines[since:]):
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("strovel did not take the ON")
            lines.changed.wait(left)


def wait_module_state(system, wanted, what):
    deadline = Deadline(system, PLAY_SECONDS)
    while module_play(system) != wanted:
        if deadline.left() <= 0:
            raise AssertionError("the module plays %r, not %r, %g s after %s (%.2f s waiting "
                                 "for a processor not counted)"
                                 % (module_play(system), wanted, PLAY_SECONDS, what,
                                    deadline.load()))
        time.sleep(0.1)
    return deadline.seconds()


def prepare(system, case):
    """The module stopped with the zone off, or the station playing with the
    zone on."""
    now = module_play(system)
    if not case.playing:
        if now != STOPPED:
            stop_module(system)
        return
    if now != PLAYS_STATION:
        bus_event(system, KEY_ON)
        wait_module_state(system, PLAYS_STATION, "an ON")
    wait_settled(system, "before the case")


def check_plays(system, seen, last_on, exact):
    """The station plays at the end, started once after the last ON (at
    most once unless exact: a module that kept it is not asked again),
    never asked for by URL."""
    took = wait_module_state(system, PLAYS_STATION, "the case's last step")
    wait_settled(system, "once the station played")
    assert module_play(system) == PLAYS_STATION, "the module plays %r once strovel settled" \
        % module_play(system)
    lines = lines_since(system.module_lines, seen)
    assert not holding(lines, URL_ASKED), "the station was asked for by its URL"
    starts = len(holding(lines_since(system.module_lines, last_on), STATION_STARTS))
    assert (starts == 1) if exact else (starts <= 1), "the station started %d times after the " \
        "last ON" % starts
    return "the station played %.2f s after the last step, started %d time%s after the last " \
        "ON, %d in all" % (took, starts, "" if starts == 1 else "s",
                          len(holding(lines, STATION_STARTS)))


def check_silent(system, first_off, off_link_up, stop_clock):
    """Nothing plays after the OFF: the module stops within STOP_SECONDS of
    the moment the OFF could reach it, no stream starts after the OFF (after
    its stop where the link was up: a choice the restore sent before
    strovel read the OFF may come just after it), and the module ends
    stopped."""
    while module_play(system) != STOPPED:
        if stop_clock.left() <= 0:
            raise AssertionError("the module plays %r %.2f s after the OFF could reach it "
                                 "(%.2f s waiting for a processor not counted)"
                                 % (module_play(system), stop_clock.seconds(), stop_clock.load()))
    took = stop_clock.seconds()
    wait_settled(system, "after the OFF")
    lines = lines_since(system.module_lines, first_off)
    stops = holding(lines, STOP_RECEIVED) if off_link_up else []
    after = stops[0] if stops else -1
    starts = [i for i in holding(lines, STATION_STARTS) if i > after]
    assert not starts, "the station started %d times after the OFF%s: %s" % (
        len(starts), "'s stop" if stops else "", lines[starts[0]])
    state = module_play(system)
    assert state == STOPPED, "the module plays %r after the OFF" % state
    return "the module stopped %.2f s after the OFF could reach it, nothing played after it" \
        % took


def run_cases(system, cases):
    store_station(system)
    for case in cases:
        prepare(system, case)
        seen = len(system.module_lines.lines)
        last_on, first_off, off_link_up, stop_clock = run_steps(system, case.steps)
        last_key = [what for _, what in case.steps if what in (ON, OFF)][-1]
        try:
            if last_key == ON:
                exact = not case.playing and all(what != LOSE for _, what in case.steps)
                told = check_plays(system, seen, last_on, exact)
            else:
                told = check_silent(system, first_off, off_link_up, stop_clock)
        except AssertionError as error:
            raise AssertionError("%s: %s" % (case.name, error))
        print("%s: %s" % (case.name, told), flush=True)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=sorted(CASES))
    args = parser.parse_args()
    return run_test("test_zone_word: " + args.run, "strovel-zone-", os.path.abspath(args.build),
                    lambda system: run_cases(system, CASES[args.run]), STREAMS)


if __name__ == "__main__":
    sys.exit(main())
