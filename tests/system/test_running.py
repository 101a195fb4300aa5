#!/usr/bin/env python3
"""strovel's running state through the real programs (the whole system of
sim/system/systemsim.py: the simulated module behind spirel, busmerl with a
bus device, strovel), in four runs:

  events    volume between the bus and the module, the play mode and song
            changes the module reports, KeyCode_OFF, system favourites
  restore   a station played from a keypad comes back through the module on
            KeyCode_ON, by its breadcrumb or else by its URL, or fails
  watchdog  the module watchdog, with strovel's timers scaled
            (STROVEL_MACHINE_TIME_SCALE) so its 300 s and 180 s take seconds
  playing-row  two stations played one after the other from one list: the
            list, opened again, marks only the second as playing; a third
            the module plays of its own accord moves the list's mark to it

The bus events come from the bus device 0:0:80, which has no keypad UI:
they reach the system machine as a zone controller's do (a keypad's own
events go to its UI). Usage: test_running.py BUILD events|restore|watchdog|playing-row
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "system"))
import systemsim  # noqa: E402
from keypad.screen import INIT_DISPLAY, MENU, NOW_PLAYING, PLAYING  # noqa: E402
from simkit import displaymsg, quilcodec as qc  # noqa: E402
from systemsim import DEVICE, KEYPAD, WAIT, choose_row, shown_text, run_named_test  # noqa: E402

KEY_ON, KEY_OFF = 0x3a, 0x3b
SYSTEM_FAVORITE_SAVE = 0x13e
ECHO, ECHO_REPLY = systemsim.ECHO, systemsim.ECHO_REPLY
VOLUME_SYNC = 0x1f8
BROADCAST = "0:0:127"

# Stream file types the module reports (register 81) and the provider mode
# each gives.
TUNEIN, AIRPLAY, PARTY, MEDIA_SERVER = "24", "2a", "2c", "21"
PROVIDER_MODE = {TUNEIN: 12, AIRPLAY: 10, PARTY: 13, MEDIA_SERVER: 2}

# Variables read over QIO.
PROVIDER_MODE_PATH = "6.3.9"
ARTIST_NAME, SONG_NAME, ALBUM_COVER_URL = "6.3.0.4", "6.3.0.7", "6.3.0.16"
SYSTEM_FAVORITE_TITLE = "6.3.7.6.0.%d.0"
TUNEIN_RESTORE_TITLE = "6.3.7.12.12.0"
TUNEIN_RESTORE_BREADCRUMB = "6.3.7.12.12.3"

# The station the keypad walk plays (sim/module/menu.json), and the stream
# registers the module writes as it starts.
STATION, STATION_ID, STATION_URL = "Harbour FM", "7001", "http://radio.example/harbour"
OTHER_STATION, OTHER_STATION_ID = "River Radio", "7002"
LAST_STATION, LAST_STATION_ID = "Valley Classics", "7003"
LIST_STATIONS = (STATION, OTHER_STATION, LAST_STATION)
LONG_WRITE = 2
STREAM_TITLE_REGISTER, STREAM_URL_REGISTER = 75, 76
AIRPLAY_LOGO_PATH = "/updates/id_75/OnlineAssets/airplay_logo.png"

# The module's master volume byte: 0 is 100 %, 239 is 0 %.
VOLUME_50_PERCENT = 120
HOST_VOLUME = "VW reg 64 l=4 %02x 03 01 %02x"  # Host Cmd [target][volume level][1][value]
APPLE, SPOTIFY = 3, 5
STOP_KEY = "FW reg 72 [b2 00]"
VOLUME_QUIET_WINDOW = 1.0
FAVORITE_SAVE_WAIT = 5.0

# strovel's debug streams: the system test's, and the module link's packets
# (which show when strovel got the module's volume report).
STREAMS = systemsim.STROVEL_STREAMS.replace("=s", ",cbcrx=s")
MODULE_VOLUME_REPORT = "Host Cmd: Apple Volume Level = %d"
MODULE_STOPPED_REPORT = '<icon id="play">empty</icon>'

# The restore's guard on its retry by URL, run at a quarter of its time.
URL_RETRY_GUARD, RESTORE_TIME_SCALE = 30, 0.25

# The watchdog's windows, and the scale that runs them in seconds.
TIME_SCALE = 0.02
WATCHDOG_POLL, WATCHDOG_ANSWER = 300, 180


def count(lines, *parts):
    """How many lines hold every part (every line without parts)."""
    with lines.changed:
        return sum(1 for line in lines.lines if all(part in line for part in parts))


def wait_count(lines, wanted, what, *parts):
    end = time.monotonic() + WAIT
    with lines.changed:
        while count(lines, *parts) < wanted:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %s" % what)
            lines.changed.wait(left)


def qio_read(system, path):
    """The value of a variable, as QIO's R answers it."""
    seen = count(system.qio_lines)
    system.qio_command("R " + path)
    wait_count(system.qio_lines, seen + 1, "QIO's answer to R " + path)
    answer = system.qio_lines.lines[seen]
    assert answer.startswith("S"), "R %s answered %r" % (path, answer)
    return answer[2:]


def wait_value(system, path, wanted, seconds=WAIT):
    end = time.monotonic() + seconds
    while True:
        value = qio_read(system, path)
        if value == wanted:
            return
        if time.monotonic() > end:
            raise AssertionError("%s reads %r, not %r" % (path, value, wanted))
        time.sleep(0.1)


def play_stream(system, stream_type):
    """The module starts a stream of that type; strovel's provider mode
    follows."""
    system.module_command("stream " + stream_type)
    wait_value(system, PROVIDER_MODE_PATH, str(PROVIDER_MODE[stream_type]))


def bus_event(system, event_id, d1=0, d2=0):
    """A bus event of the bus device with the system machine's d1 and d2. On
    the wire the event's first data word is the machine's d2 (strovel's
    record calls it the timestamp) and the second its d1."""
    system.event(DEVICE, event_id, d2, d1)


def bus_event_text(event_id, d1, d2):
    """How a decoded frame shows an event with the machine's d1 and d2."""
    return "event %d (%d, %d)" % (event_id, d2, d1)


def bus_sync(system):
    """ECHO from the bus device, answered: every bus event it sent before has
    been handled by then."""
    replies = count(system.bus_lines, "event %d " % ECHO_REPLY)
    bus_event(system, ECHO)
    wait_count(system.bus_lines, replies + 1, "ECHO_REPLY", "event %d " % ECHO_REPLY)


def volume_events(system):
    return count(system.bus_lines, BROADCAST + " <-", "event %d (" % VOLUME_SYNC)


def check_airplay_logo(system):
    """A play mode change to AirPlay shows the AirPlay logo as album art."""
    play_stream(system, AIRPLAY)
    end = time.monotonic() + WAIT
    while not qio_read(system, ALBUM_COVER_URL).endswith(AIRPLAY_LOGO_PATH):
        assert time.monotonic() < end, "AirPlay did not set the logo as album art"
        time.sleep(0.1)
    assert qio_read(system, ALBUM_COVER_URL).startswith("http://"), "the logo URL is not HTTP"


def check_volume_sync(system):
    """VOLUME_SYNC 50 from the bus reaches the module as Host Cmd volume 120
    for both external targets; the module's report of that level inside the
    1 s quiet window is not echoed to the bus; a module change after it goes
    out as VOLUME_SYNC to the broadcast address."""
    system.module_command("volume follow on")
    # The first report after start-up is the module link's own echo check;
    # let it pass before the window is measured.
    system.module_command("volume 200")
    time.sleep(VOLUME_QUIET_WINDOW + 0.5)
    sent = volume_events(system)
    host_writes = [("RX", HOST_VOLUME % (target, VOLUME_50_PERCENT)) for target in (APPLE, SPOTIFY)]
    reports = count(system.module_lines, "TX", HOST_VOLUME % (APPLE, VOLUME_50_PERCENT))
    received = count(system.strovel_lines, MODULE_VOLUME_REPORT % VOLUME_50_PERCENT)

    bus_event(system, VOLUME_SYNC, 50, 0)
    for parts in host_writes:
        wait_count(system.module_lines, 1, "the host's volume write %s" % parts[1], *parts)
    rx = [line for line in system.module_lines.lines if "RX" in line and "reg 64" in line]
    assert [line.split("| ")[1] for line in rx[-2:]] == [p[1] for p in host_writes], rx[-2:]
    # The module confirms the level; strovel gets it inside the window.
    wait_count(system.module_lines, reports + 1, "the module's volume report", "TX",
               HOST_VOLUME % (APPLE, VOLUME_50_PERCENT))
    wait_count(system.strovel_lines, received + 1, "strovel's reading of the volume report",
               MODULE_VOLUME_REPORT % VOLUME_50_PERCENT)
    time.sleep(VOLUME_QUIET_WINDOW + 0.5)
    assert volume_events(system) == sent, "a volume report inside the quiet window went to the bus"

    system.module_command("volume %d" % VOLUME_50_PERCENT)
    wait_count(system.bus_lines, 1, "VOLUME_SYNC 50 % to " + BROADCAST, BROADCAST + " <-",
               bus_event_text(VOLUME_SYNC, 50, 0))
    system.module_command("volume follow off")


def check_key_off(system):
    """KeyCode_OFF stops the module in TuneIn, not in AirPlay or Party."""
    for stream_type, stops in ((AIRPLAY, False), (PARTY, False), (TUNEIN, True)):
        play_stream(system, stream_type)
        before = count(system.module_lines, "RX", STOP_KEY)
        bus_event(system, KEY_OFF)
        bus_sync(system)
        if stops:
            wait_count(system.module_lines, before + 1, "the stop key", "RX", STOP_KEY)
        time.sleep(0.5)
        stop_keys = count(system.module_lines, "RX", STOP_KEY) - before
        assert stop_keys == stops, "KeyCode_OFF in mode %d sent %d stop keys" % (
            PROVIDER_MODE[stream_type], stop_keys)


def check_song_split(system):
    """A song change in TuneIn splits "artist - song"; in Media Server the
    text is the whole song name."""
    cases = [(TUNEIN, "Miles Davis - So What", "Miles Davis", "So What"),
             (MEDIA_SERVER, "Nina Simone - Sinnerman", "Miles Davis", "Nina Simone - Sinnerman")]
    for stream_type, track, artist, song in cases:
        play_stream(system, stream_type)
        system.module_command('view <view id="play"><text id="track">%s</text></view>' % track)
        wait_value(system, SONG_NAME, song)
        assert qio_read(system, ARTIST_NAME) == artist, "artist %r in mode %d" % (
            qio_read(system, ARTIST_NAME), PROVIDER_MODE[stream_type])
    # The split artist and song went to the keypads' now-playing screen.
    for text in ("Miles Davis", "So What"):
        wait_count(system.bus_lines, 1, "%r on the bus" % text, shown_text(text))


def check_favorite_saves(system):
    """Two system favourite saves 2 s apart save once, 5 s after the second,
    into the second's row."""
    play_stream(system, TUNEIN)
    system.qio_command("W %s Jazz FM" % TUNEIN_RESTORE_TITLE)
    wait_value(system, TUNEIN_RESTORE_TITLE, "Jazz FM")
    first, second = 1, 2
    for row in (first, second):
        assert qio_read(system, SYSTEM_FAVORITE_TITLE % row) == "", "row %d is not empty" % row
    saves = count(system.strovel_lines, "Streamer::getServiceRestore()")
    waits = count(system.strovel_lines, "System Favorite Save received")

    bus_event(system, SYSTEM_FAVORITE_SAVE, first)
    time.sleep(2)
    bus_event(system, SYSTEM_FAVORITE_SAVE, second)
    wait_count(system.strovel_lines, waits + 2, "the second save request",
               "System Favorite Save received")
    asked = time.monotonic()
    wait_value(system, SYSTEM_FAVORITE_TITLE % second, "Jazz FM", FAVORITE_SAVE_WAIT + WAIT)
    waited = time.monotonic() - asked
    assert waited >= FAVORITE_SAVE_WAIT - 0.5, "saved %.1f s after the second request" % waited
    time.sleep(1)
    assert qio_read(system, SYSTEM_FAVORITE_TITLE % first) == "", "the first request saved too"
    assert count(system.strovel_lines, "Streamer::getServiceRestore()") == saves + 1, \
        "the favourite was saved more than once"


def run_events(system):
    system.strovel_lines.wait("Streamer is READY", 30)
    check_airplay_logo(system)
    check_volume_sync(system)
    check_key_off(system)
    check_song_split(system)
    check_favorite_saves(system)


def module_play(system):
    """What the module plays, from its control-port state: "STATE UID"."""
    lines = system.module_lines
    answers = count(lines, "module 0: OK")
    system.module_command("state")
    wait_count(lines, answers + 1, "the module's state", "module 0: OK")
    with lines.changed:
        plays = [line for line in lines.lines if "module 0: play " in line]
    return plays[-1].split("module 0: play ", 1)[1].strip()


def wait_module_play(system, wanted):
    end = time.monotonic() + WAIT
    while module_play(system) != wanted:
        assert time.monotonic() < end, "the module plays %r, not %r" % (module_play(system), wanted)
        time.sleep(0.1)


def play_station_from_keypad(system):
    """Once strovel is ready, the keypad's MENU opens its UI on the top
    menu, the keypad walks into TuneIn's lists and plays the station."""
    s = system.strovel_lines
    s.wait("Streamer is READY", 30)
    system.event(KEYPAD, 37)
    s.wait("SysProxy: CREATE NEW UI", WAIT)
    systemsim.check_top_menu(system)
    systemsim.check_provider_walk(system)
    wait_module_play(system, "play " + STATION_ID)


def announce_stream(system, title, url):
    """What the module does as a station starts: the stream's file type, its
    title and URL, then the play time. Five seconds in, what plays is stored
    for a restore."""
    play_stream(system, TUNEIN)
    for register, text in ((STREAM_TITLE_REGISTER, title), (STREAM_URL_REGISTER, url)):
        system.module_command("packet %d %d %s" % (LONG_WRITE, register, text.encode().hex(" ")))
    system.module_command('view <update id="play"><value id="timep">5</value></update>')


def stop_module(system):
    """KeyCode_OFF: the zone goes off and the module stops; strovel has read
    the module's report of it (KeyCode_ON restores only what has stopped)."""
    reports = count(system.strovel_lines, MODULE_STOPPED_REPORT)
    bus_event(system, KEY_OFF)
    wait_module_play(system, "empty -")
    wait_count(system.strovel_lines, reports + 1, "strovel's reading of the stop",
               MODULE_STOPPED_REPORT)
    bus_sync(system)


def restore_on_key_on(system, breadcrumb):
    """The module stopped, the stored breadcrumb replaced, then KeyCode_ON.
    The breadcrumb is replaced once nothing plays: a station the module
    plays reports its play time 5 s in, and strovel then stores the station
    again over the replaced breadcrumb."""
    stop_module(system)
    system.qio_command("W %s %s" % (TUNEIN_RESTORE_BREADCRUMB, breadcrumb))
    wait_value(system, TUNEIN_RESTORE_BREADCRUMB, breadcrumb)
    bus_event(system, KEY_ON)


def run_restore(system):
    """A station played from a keypad is stored for a restore. With the zone
    off and the module stopped, KeyCode_ON walks the stored breadcrumb on the
    module and the station plays again. A breadcrumb whose station row is
    gone is retried once by the stream's URL; when the module cannot play
    that either, the restore ends 30 s later (scaled) with "Could not play
    last selection." and nothing plays."""
    s = system.strovel_lines
    play_station_from_keypad(system)
    announce_stream(system, STATION, STATION_URL)
    wait_value(system, TUNEIN_RESTORE_TITLE, STATION)
    breadcrumb = qio_read(system, TUNEIN_RESTORE_BREADCRUMB)
    assert breadcrumb.endswith("pid=" + STATION_ID), "stored breadcrumb %r" % breadcrumb

    shown = count(system.bus_lines, shown_text(STATION))
    restore_on_key_on(system, breadcrumb)
    wait_module_play(system, "play " + STATION_ID)
    wait_count(system.bus_lines, shown + 1, "the restored station on the keypads",
               shown_text(STATION))

    # The station's row id in the breadcrumb names no row of the module.
    levels, play_id = breadcrumb.split("pid=")
    parent, station = levels.rstrip(":").rsplit(":", 1)
    gone = "%s:%sff:pid=%s" % (parent, station[:2], play_id)
    by_url = count(system.module_lines, "RX", "reg 79", STATION_URL)
    restore_on_key_on(system, gone)
    wait_count(system.module_lines, by_url + 1, "the station asked for by its URL", "RX",
               "reg 79", STATION_URL)
    wait_module_play(system, "play -")
    wait_value(system, SONG_NAME, STATION)

    system.module_command("data no-stream")
    restore_on_key_on(system, gone)
    wait_value(system, SONG_NAME, "Could not play last selection.",
               WAIT + URL_RETRY_GUARD * RESTORE_TIME_SCALE)
    assert module_play(system) == "empty -", "a failed restore plays %r" % module_play(system)


def run_watchdog(system):
    """A module that answers the watchdog's poll keeps strovel running; one
    that falls silent is reported bad once the poll interval and the answer
    window have passed, and strovel ends with status 0."""
    s = system.strovel_lines
    s.wait("Streamer is READY", 30)
    s.wait("module status is good", WAIT + WATCHDOG_POLL * TIME_SCALE)
    silent = time.monotonic()
    system.module_command("silence 600")
    assert system.strovel.poll() is None, "strovel ended after a good answer"
    status = system.strovel.wait(timeout=WAIT + (WATCHDOG_POLL + WATCHDOG_ANSWER) * TIME_SCALE)
    took = time.monotonic() - silent
    # strovel's last lines may still be on their way to the reader.
    try:
        s.wait("module status is bad", WAIT)
    except RuntimeError:
        raise AssertionError("the silent module was not reported bad")
    assert s.count("module status is bad") == 1, "the silent module was reported bad twice"
    assert status == 0, "strovel ended with status %d" % status
    least = (WATCHDOG_POLL + WATCHDOG_ANSWER) * TIME_SCALE * 0.8
    assert took >= least, "strovel ended %.1f s after the module fell silent" % took


def list_rows(system, since):
    """The rows strovel drew on the keypad's list since that many bus lines:
    {row: (text, playing)}, the last drawing of each row."""
    rows = {}
    to_keypad = "%s <- %s" % (qc.address_text(KEYPAD), qc.address_text(systemsim.STROVEL))
    with system.bus_lines.changed:
        lines = system.bus_lines.lines[since:]
    for line in lines:
        if not line.startswith("set") or to_keypad not in line or "packet 0/1  " not in line:
            continue
        try:
            items = displaymsg.decode(bytes.fromhex(line.split("packet 0/1  ", 1)[1]))
        except (ValueError, displaymsg.DisplayError):
            continue
        for item in items:
            if item.get("line") is not None and item.text is not None:
                rows[item.get("line")] = (item.text.strip(), PLAYING in item.attributes)
    return rows


def open_list_again(system):
    """Back from now playing to the list the station was chosen from, and its
    first page; returns its rows once every station's row is drawn."""
    list_screen = ("event %d (" % INIT_DISPLAY, ", %d)" % MENU)
    screens = count(system.bus_lines, *list_screen)
    system.event(KEYPAD, systemsim.KEY_BACK)
    wait_count(system.bus_lines, screens + 1, "the list screen", *list_screen)
    return list_page(system)


def list_page(system):
    """The first page of the list the keypad shows, asked for again; returns
    its rows once every station's row is drawn."""
    since = count(system.bus_lines)
    systemsim.request_list_page(system, MENU, systemsim.KEYPAD_PAGE_ROWS)
    end = time.monotonic() + WAIT
    drawn = lambda rows: set(LIST_STATIONS) <= {text for text, _ in rows.values()}  # noqa: E731
    with system.bus_lines.changed:
        while not drawn(list_rows(system, since)):
            left = end - time.monotonic()
            assert left > 0, "the list's rows are not drawn: %r" % list_rows(system, since)
            system.bus_lines.changed.wait(left)
    systemsim.wait_keypad_quiet(system)
    return list_rows(system, since)


def playing_rows(rows):
    return [text for text, playing in rows.values() if playing]


def report_play_id(system, play_id):
    """The module plays another row of its own accord (another controller's
    Next): its status update names the new play id, which strovel has taken
    once it packed the breadcrumb again."""
    packed = count(system.strovel_lines, "Streamer::packBreadCrumbs()")
    system.module_command('view <update id="status"><icon id="curPlayId" text="%s">id</icon>'
                          '</update>' % play_id)
    wait_count(system.strovel_lines, packed + 1, "the play id %s taken" % play_id,
               "Streamer::packBreadCrumbs()")


def run_playing_row(system):
    """One station played, then another from the same list: the list, opened
    again from the keypad, marks only the one the module plays. The module
    then plays a third of its own accord while the keypad shows the list: the
    keypad's own copy of the list, not the now-playing one it was copied
    from, moves its mark to the third."""
    play_station_from_keypad(system)
    rows = open_list_again(system)
    assert playing_rows(rows) == [STATION], "playing rows %r" % rows
    now_playing = ("event %d (" % INIT_DISPLAY, ", %d)" % NOW_PLAYING)
    shown = count(system.bus_lines, *now_playing)
    choose_row(system, LIST_STATIONS.index(OTHER_STATION))
    wait_module_play(system, "play " + OTHER_STATION_ID)
    wait_count(system.bus_lines, shown + 1, "now playing", *now_playing)
    rows = open_list_again(system)
    assert playing_rows(rows) == [OTHER_STATION], "playing rows %r" % rows

    report_play_id(system, LAST_STATION_ID)
    rows = list_page(system)
    assert playing_rows(rows) == [LAST_STATION], "playing rows %r" % rows


RUNS = {
    "events": (run_events, {}),
    "restore": (run_restore, {"STROVEL_MACHINE_TIME_SCALE": str(RESTORE_TIME_SCALE)}),
    "watchdog": (run_watchdog, {"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)}),
    "playing-row": (run_playing_row, {}),
}


def main():
    return run_named_test("test_running", __doc__, RUNS, "strovel-running-", STREAMS, sys.argv)

if __name__ == "__main__":
    sys.exit(main())
