#!/usr/bin/env python3
"""Power down and up by signal on the whole system (sim/system/systemsim.py:
the simulated module behind spirel, busmerl with a keypad, strovel).

A keypad plays a station from TuneIn's lists; strovel then gets SIGRTMIN+1
(powered down) and SIGRTMIN (powered up). The resume asks the module for
its current stream again: that must be the station the keypad played, not
the stream the module reported at start-up. Usage: test_power.py BUILD
"""
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import WAIT, run_test  # noqa: E402
from test_running import (STATION, STATION_URL, count, play_station_from_keypad,  # noqa: E402
                          wait_count, wait_module_play)

# What the module's registers hold at start-up (sim/module/registers.json).
START_UP_TITLE = "Jazz FM"
# The host's writes of a stream to play (registers 78, 79), as the module
# logs them.
PLAY_STREAM_TITLE, PLAY_STREAM_URL = "VW reg 78 ", "VW reg 79 "
RESUME_LINE = "currentStreamTitle:"


def written(system, register_text):
    """The texts the host wrote to a register, in order."""
    with system.module_lines.changed:
        lines = [line for line in system.module_lines.lines if "RX" in line and register_text in line]
    return [line.split(register_text, 1)[1].split(" ", 1)[1] for line in lines]


def power_cycle(system):
    """SIGRTMIN+1, a moment powered down, then SIGRTMIN; waits for the
    resume's line."""
    s = system.strovel_lines
    downs, ups = s.count("streamerMain: POWERED_DOWN"), s.count("streamerMain: POWERED_UP")
    system.strovel.send_signal(signal.SIGRTMIN + 1)
    s.wait("streamerMain: POWERED_DOWN", WAIT, count=downs + 1)
    time.sleep(0.5)  # powered down for a while, as a device is
    system.strovel.send_signal(signal.SIGRTMIN)
    s.wait("streamerMain: POWERED_UP", WAIT, count=ups + 1)


def check_resume_plays_the_played_row(system):
    s = system.strovel_lines
    play_station_from_keypad(system)

    resumes = s.count(RESUME_LINE)
    titles = len(written(system, PLAY_STREAM_TITLE))
    power_cycle(system)
    s.wait(RESUME_LINE, WAIT, count=resumes + 1)
    with s.changed:
        resume = [line for line in s.lines if RESUME_LINE in line][-1]
    assert RESUME_LINE + STATION + " " in resume, "the resume found %r" % resume
    assert "currentStreamUrl:%s " % STATION_URL in resume, "the resume found %r" % resume

    # The module is asked for the played station, by its URL, and plays it.
    wait_count(system.module_lines, 1, "the resumed stream", "RX", PLAY_STREAM_URL, STATION_URL)
    asked = written(system, PLAY_STREAM_TITLE)[titles:]
    assert asked == [STATION], "the resume asked the module for %r, not %r (%s plays at start-up)" % (
        asked, STATION, START_UP_TITLE)
    wait_module_play(system, "play -")
    assert count(system.module_lines, "RX", PLAY_STREAM_TITLE, START_UP_TITLE) == 0, \
        "the start-up stream was asked for"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    return run_test("test_power", "strovel-power-", build, check_resume_plays_the_played_row)

if __name__ == "__main__":
    sys.exit(main())
