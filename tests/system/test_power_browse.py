#!/usr/bin/env python3
"""Browsing after a power cycle of the whole system (sim/system/systemsim.py:
the simulated module behind spirel, busmerl with a keypad, strovel).

The board's power signals go to strovel and spirel, as the console's
"power off" and "power on" send them. Powered up, spirel restarts the
module with its init word, which sets the module's page to 5 lines; the
keypad then opens the module's internet radio, Genres and Jazz, as the
console's keys do: Genres opens with its first row under the cursor, and
Jazz's title is drawn within 5 s of the key. Usage: test_power_browse.py BUILD
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "system"))
from systemsim import (KEY_MENU, KEYPAD, LIST_SCREEN_SHOWN, MENU_SCREEN, TOP_MENU_RADIO_ROW,  # noqa: E402
                       WAIT, choose_row, enter_list, qc, request_list_page, run_test,
                       shown_text, wait_for)
from keypad.screen import HIGHLIGHTED, MENU, TITLE_FIELD  # noqa: E402
from processor_wait import Deadline  # noqa: E402

GENRES_ROW, JAZZ_ROW = 1, 3
GENRES_FIRST_ROW = "Ambient"
JAZZ_TITLE = "Jazz"
JAZZ_TITLE_SECONDS = 5
# spisim's report of the init word spirel sends the module at power-up.
INIT_WORD_SEEN = "init 0"


def keep_screen(system):
    """The keypad's display kept from every frame strovel sends it, as the
    console keeps it."""
    deliver = system.bus_frame

    def record(wire):
        try:
            system.watch_display(qc.decode(wire))
        except qc.FrameError:
            pass  # the bus thread logs it
        deliver(wire)
    system.bus_frame = record


def power(system, state, line):
    s = system.strovel_lines
    seen = s.count(line)
    system.power([state])
    s.wait(line, WAIT, count=seen + 1)


def spirel_waits_for_power(system):
    """Whether spirel has taken the power-down signal: it then waits for
    power in sigsuspend. Power on must not come before, or both signals
    would be taken at once, the lower-numbered power-on first."""
    try:
        with open("/proc/%d/wchan" % system.spirel.pid) as wchan:
            return "sigsuspend" in wchan.read()
    except OSError:
        return False


def power_cycle(system):
    """The board's power off and on; returns once spirel has restarted the
    module and strovel has resumed."""
    inits = system.module_lines.count(INIT_WORD_SEEN)
    power(system, "off", "streamerMain: POWERED_DOWN")
    wait_for(lambda: spirel_waits_for_power(system), WAIT, "spirel to power down")
    power(system, "on", "streamerMain: POWERED_UP")
    system.module_lines.wait(INIT_WORD_SEEN, WAIT, count=inits + 1)


def highlighted_rows(system):
    with system.screen_lock:
        return [text for text, attributes in system.screen.rows.values()
                if HIGHLIGHTED in attributes]


def wait_title(system, title, seconds):
    """Until the keypad shows the menu screen with that title; False when it
    does not within the seconds (load not counted: processor_wait.py)."""
    deadline = Deadline(system, seconds)
    with system.screen_lock:
        while True:
            if system.screen.current == MENU and \
                    system.screen.fields.get(MENU, {}).get(TITLE_FIELD, "").strip() == title:
                return True
            left = deadline.left()
            if left <= 0:
                return False
            system.screen_lock.wait(left)


def check_browse_after_power_cycle(system):
    keep_screen(system)
    system.strovel_lines.wait("Streamer is READY", 30)
    power_cycle(system)

    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(shown_text("Menu"), WAIT)
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(LIST_SCREEN_SHOWN, WAIT)
    enter_list(system, TOP_MENU_RADIO_ROW, "Local Stations")
    enter_list(system, GENRES_ROW, GENRES_FIRST_ROW)
    assert highlighted_rows(system) == [GENRES_FIRST_ROW], \
        "Genres opens with %r highlighted, not %r" % (highlighted_rows(system), GENRES_FIRST_ROW)

    choose_row(system, JAZZ_ROW)
    assert wait_title(system, JAZZ_TITLE, JAZZ_TITLE_SECONDS), \
        "Jazz's title is not drawn within %d s of its key" % JAZZ_TITLE_SECONDS


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    return run_test("test_power_browse", "strovel-power-browse-", build,
                    check_browse_after_power_cycle)


if __name__ == "__main__":
    sys.exit(main())
