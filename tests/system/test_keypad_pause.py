#!/usr/bin/env python3
"""A keypad's one-second waits hold up nobody else, on the whole system of
sim/system/systemsim.py.

A keypad that fetches its own rows opens the menu and at once asks for 20
rows: strovel sends them a second later, 16 rows, and the last 4 after a
further second. While that keypad waits for the last 4, a bus device's ECHO,
a QIO read and a second keypad's MENU are all answered before them; the rows
then all come, none lost, each part no sooner than a second after the one
before. The figures are printed; the test checks the order of what
comes, not how fast. Usage:
  test_keypad_pause.py BUILD
"""
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "system"))
from systemsim import (DEVICE, ECHO, ECHO_REPLY, KEY_MENU, KEYPAD, MENU_SCREEN,  # noqa: E402
                       WAIT, qc, request_list_page, run_test, shown_text)

OTHER_KEYPAD = (0, 2, 5)
KEY_OK = 37  # a keypad's first key creates its UI
ROWS = 20
END_OF_LIST = 350  # the event after a list's last row
FIRST_BURST = 16  # rows 0 to 15, then the wait
# A wait is a second; a loaded machine cannot make it shorter, so the lower
# bounds hold however slow the run. Both count from before the request went
# out, the only moment the test knows for sure: the reader may take any
# frame late, so the gap between two frames it read says nothing certain.
# The first rows come no sooner than one wait after it, the rest no sooner
# than two.
WAIT_SECONDS = 1.0


class Arrivals:
    """Every frame on the bus with the time it was read: (time, frame)."""

    def __init__(self, system):
        self.frames = []
        self.changed = threading.Condition()
        deliver = system.bus_frame

        def record(wire):
            at = time.perf_counter()
            try:
                frame = qc.decode(wire)
            except qc.FrameError:
                frame = None
            if frame is not None:
                with self.changed:
                    self.frames.append((at, frame))
                    self.changed.notify_all()
            deliver(wire)
        system.bus_frame = record

    def matching(self, condition, since):
        with self.changed:
            return [(at, frame) for at, frame in self.frames if at >= since and condition(frame)]

    def wait(self, condition, since, count, what):
        end = time.monotonic() + WAIT
        with self.changed:
            while len(self.matching(condition, since)) < count:
                left = end - time.monotonic()
                if left <= 0:
                    raise RuntimeError("timed out waiting for " + what)
                self.changed.wait(left)
        return self.matching(condition, since)


def is_row_for(keypad):
    return lambda frame: frame.target == keypad and frame.type == qc.SET


def is_shown_to(keypad):
    return lambda frame: frame.target == keypad and frame.type in (qc.SET, qc.EVENT)


def is_end_of_list(frame):
    return frame.type == qc.EVENT and frame.fields()["id"] == END_OF_LIST


def is_echo_reply(frame):
    return frame.type == qc.EVENT and frame.fields()["id"] == ECHO_REPLY


def answered_qio_read(system, since_count):
    system.qio_lines.wait("S ", WAIT, count=since_count + 1)
    return time.perf_counter()


def run(system):
    system.strovel_lines.wait("Streamer is READY", 30)
    arrivals = Arrivals(system)
    started = time.perf_counter()
    for keypad in (KEYPAD, OTHER_KEYPAD):
        system.event(keypad, KEY_OK)
        arrivals.wait(is_shown_to(keypad), started, 1, "the play screen of %s" % (keypad,))

    # MENU with d1 0: the keypad fetches its rows and asks for them at once.
    titles = system.bus_lines.count(shown_text("Menu"))
    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(shown_text("Menu"), WAIT, count=titles + 1)
    sent = time.perf_counter()
    request_list_page(system, MENU_SCREEN, ROWS)
    asked = time.perf_counter()  # what comes from here on answers the request

    # The first 16 rows come a second after the request; the keypad then
    # waits another second for the rest, and the others are served meanwhile.
    rows = arrivals.wait(is_row_for(KEYPAD), asked, FIRST_BURST, "the first rows")
    probed = time.perf_counter()
    qio_answers = system.qio_lines.count("S ")
    system.event(DEVICE, ECHO)
    system.qio_command("R 11.0")
    system.event(OTHER_KEYPAD, KEY_MENU, 0, 1)  # d1 1: strovel sends it its page
    echo_at = arrivals.wait(is_echo_reply, probed, 1, "ECHO_REPLY")[0][0]
    qio_at = answered_qio_read(system, qio_answers)
    other_at = arrivals.wait(is_shown_to(OTHER_KEYPAD), probed, 1,
                             "the other keypad's display")[0][0]

    arrivals.wait(is_end_of_list, asked, 1, "the end of the waiting keypad's list")
    rows = arrivals.matching(is_row_for(KEYPAD), asked)
    last_of_burst_at = rows[FIRST_BURST - 1][0]
    rest_at = rows[FIRST_BURST][0] if len(rows) > FIRST_BURST else float("inf")
    print("test_keypad_pause: while the keypad waited: ECHO answered in %.1f ms, QIO read in "
          "%.1f ms, the other keypad's MENU in %.1f ms; the keypad's rows %.3f s after it asked, "
          "the rest %.3f s later"
          % ((echo_at - probed) * 1000, (qio_at - probed) * 1000, (other_at - probed) * 1000,
             rows[0][0] - asked, rest_at - last_of_burst_at), flush=True)

    for what, at in (("ECHO", echo_at), ("the QIO read", qio_at),
                     ("the other keypad's MENU", other_at)):
        assert at < rest_at, "%s was answered only after the waiting keypad's rows" % what
    assert len(rows) == ROWS, "the keypad got %d rows, not %d" % (len(rows), ROWS)
    assert rows[0][0] - sent >= WAIT_SECONDS, "the rows came before the keypad's wait ended"
    assert rest_at - sent >= 2 * WAIT_SECONDS, \
        "the rows after the 16th came %.3f s after the keypad asked" % (rest_at - sent)
    lines = [frame.describe() for _, frame in rows]
    assert len(set(lines)) == ROWS, "a row came twice"


def main():
    build = os.path.abspath(sys.argv[1])

    def acknowledge_keypads(system):
        # The keypads acknowledge what strovel sends them, as real ones do.
        system.bus_devices.update({KEYPAD, OTHER_KEYPAD})

    return run_test("test_keypad_pause", "strovel-pause-", build, run,
                    prepare=acknowledge_keypads)


if __name__ == "__main__":
    sys.exit(main())
