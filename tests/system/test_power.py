#!/usr/bin/env python3
"""Power down and up by signal on the whole system (sim/system/systemsim.py:
the simulated module behind spirel, busmerl with a keypad, strovel).

A keypad plays a station from TuneIn's lists; strovel then gets SIGRTMIN+1
(powered down) and SIGRTMIN (powered up). The resume asks the module for
its current stream again: that must be the station the keypad played, not
the stream the module reported at start-up, and now playing shows it as it
did before, channel included. Usage: test_power.py BUILD
"""
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import WAIT, run_test  # noqa: E402
from test_running import (STATION, STATION_ID, STATION_URL, count,  # noqa: E402
                          play_station_from_keypad, qio_read, wait_count, wait_module_play,
                          wait_value)

# What the module's registers hold at start-up (sim/module/registers.json).
START_UP_TITLE = "Jazz FM"
# The host's writes of a stream to play (registers 78 to 80; the MIME type
# starts it), as the module logs them.
PLAY_STREAM_TITLE, PLAY_STREAM_URL, PLAY_MIME_TYPE = "VW reg 78 ", "VW reg 79 ", "FW reg 80 ["
RESUME_LINE = "currentStreamTitle:"
# Now playing's texts (channel, artist, song, rating), and the channel the
# station's list gives it.
NOW_PLAYING = {"channel": "6.3.0.1", "artist": "6.3.0.4", "song": "6.3.0.7", "rating": "6.3.0.19"}
STATION_CHANNEL = "Local Stations"
# A play time the module reports after the resumed stream's views: strovel
# handles the module's reports in order, so once it shows, the resume's are
# handled too.
TOTAL_PLAY_TIME, FENCE_PLAY_TIME = "6.3.7.3", "7"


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


def now_playing(system):
    return {name: qio_read(system, path) for name, path in NOW_PLAYING.items()}


def check_resume_plays_the_played_row(system):
    s = system.strovel_lines
    play_station_from_keypad(system)
    wait_value(system, NOW_PLAYING["channel"], STATION_CHANNEL)
    shown = now_playing(system)

    resumes = s.count(RESUME_LINE)
    titles = len(written(system, PLAY_STREAM_TITLE))
    starts = count(system.module_lines, "RX", PLAY_MIME_TYPE)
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
    assert count(system.module_lines, "RX", PLAY_STREAM_TITLE, START_UP_TITLE) == 0, \
        "the start-up stream was asked for"
    # Asked for the stream it plays, the module goes on with the station's row.
    wait_count(system.module_lines, starts + 1, "the resumed stream's start", "RX", PLAY_MIME_TYPE)
    wait_module_play(system, "play " + STATION_ID)

    # The module answered the start at once; the fence follows its answer.
    system.module_command('view <update id="play"><value id="timep">%s</value></update>'
                          % FENCE_PLAY_TIME)
    wait_value(system, TOTAL_PLAY_TIME, FENCE_PLAY_TIME)
    resumed = now_playing(system)
    assert resumed == shown, "now playing showed %r before the power cycle, %r after it" % (
        shown, resumed)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    return run_test("test_power", "strovel-power-", build, check_resume_plays_the_played_row)

if __name__ == "__main__":
    sys.exit(main())
