#!/usr/bin/env python3
"""The zone's keys and the module link's return, on the whole system of
sim/system/systemsim.py. A keypad plays Harbour FM, which strovel stores
for a restore (the module's stand-in reports it as "play 7001").

  keys-apart
           Harbour FM playing, the zone's OFF and ON 0, 10 and 20 ms apart,
           and both in one write to the bus, 5 trials each (--trials N):
           the station plays at the end (back, or never stopped), by its
           menu path: the module is never asked for a stream by its URL
           (its register 79) and strovel never finds the menu changed
           ("Menu list has changed").
  return   the zone off, then ON; the link lost 0.05 s after strovel took
           the ON and back 1.5 s later, 5 trials (--trials N; 12 by hand),
           their ONs spread over strovel's 500 ms timer tick: the station
           starts within 0.3 s of the link's return (trials where the module
           kept it through the loss are counted apart), by its menu path;
           MENU pressed 0.5 s after the return is timed and the figures
           (min, median, max) printed, by the test's clock and by strovel's.
  menu-at-return
           the same, 10 trials; MENU pressed 0.5 s after the return also
           draws the menu within 0.5 s of the key.
  on-off-on
           Harbour FM stored, the zone off; ON, OFF 0.1 s later and ON 0.1 s
           after the OFF, 10 trials (--trials N), spread over strovel's 500
           ms timer tick as in return; then 10 more with the OFF 0.05 s
           after the ON. The first ON starts the restore's walk of the menu
           path: the OFF lands after it (in the play view's wait that
           follows the walk), or inside it when it comes sooner. The
           station, started once after the last ON and never by its URL,
           starts within 0.3 s of the last ON in every trial. The figures
           (min, median, max) are printed, and per trial where the OFF
           landed.
  keypad-choice
           Harbour FM stored, the zone off; the keypad chooses River Radio,
           which plays; the zone's ON 0.5, 3 and 8 s after the choice (by 8 s
           River Radio is stored itself): River Radio plays at the end,
           started once (by the keypad), the module neither stopped nor
           walked after the ON. Without a choice while the zone is off, the
           ON restores Harbour FM by its menu path, one walk.
  sirius-loop
           a SiriusXM channel played from the keypad and stored (the module
           reports the account signed in); the module loses the service's
           server (its stand-in's server-error, screens 80 and 81: strovel's
           errors 110 and 106), which starts strovel's SiriusXM server-error
           loop, whose retry asks the channel again through a restore. The
           link goes as that restore is asked, or before the retry comes,
           and is back 1.5 s later (strovel's timers at a quarter): the
           channel plays at the end, started once, never by its URL, with
           one restore asked and one walk of its menu path after the
           return.

Each bound on a time counts only what a loaded machine did not stretch
(processor_wait.py).

Usage: test_zone_return.py BUILD keys-apart|return|menu-at-return|on-off-on|keypad-choice|
       sirius-loop [--trials N]
"""
import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (DEVICE, KEY_MENU, KEYPAD, MENU_SCREEN, STROVEL,  # noqa: E402
                       TOP_MENU_TUNEIN_ROW, WAIT, qc, run_test, wait_keypad_quiet)
from processor_wait import Deadline, Stopwatch  # noqa: E402
from test_keypad_sessions import (KEY_CHOOSE_ROW, TOP_MENU_TITLE, Keypads,  # noqa: E402
                                  fetch_rows, key)
from test_pending_endings import link_back, lose_link, menu_screens, restart_spirel  # noqa: E402
from test_restore_outage import (RESTORE_STARTS, STATION_STARTS, STREAMS, WALK_DONE,  # noqa: E402
                                 WALK_STARTS, stop_spirel, store_station, wait_settled)
from test_running import (KEY_OFF, KEY_ON, OTHER_STATION, OTHER_STATION_ID,  # noqa: E402
                          STATION, STATION_ID, STOP_KEY, TUNEIN_RESTORE_BREADCRUMB, bus_event,
                          bus_sync, module_play, qio_read, stop_module)

PLAYS_STATION = "play " + STATION_ID
PLAYS_OTHER = "play " + OTHER_STATION_ID
STOPPED = "empty -"
# The module asked for a stream by its URL, and strovel's walk of a stored
# menu path that no longer matches the module's menu.
URL_ASKED = ("RX", "reg 79")
MENU_CHANGED = "Menu list has changed"
STOP_RECEIVED = ("RX", STOP_KEY)
OTHER_STARTS = ("TX", "reg 75", OTHER_STATION)
# The module's menu (sim/module/menu.json): TuneIn > Local Radio's rows.
LOCAL_RADIO_TITLE = "Local Radio"
LOCAL_RADIO_ROWS = (STATION, OTHER_STATION)

# keys-apart: the spacings of OFF and ON (s; None: both in one write).
SPACINGS = [0, 0.01, 0.02, None]
KEY_TRIALS = 5
PLAY_SECONDS = 10
# return: the link lost this long after strovel took the ON, back this long
# later; MENU this long after its return; the bounds from the return to the
# station's start and from MENU to the menu drawn (s).
LOSS_AFTER_ON = 0.05
DOWN_SECONDS = 1.5
MENU_AFTER_RETURN = 0.5
RETURN_PLAY_SECONDS = 0.3
RETURN_MENU_SECONDS = 0.5
RETURN_TRIALS = 5
# MENU's wait depends on where the walk's end falls in strovel's 500 ms
# timer tick: its bound is tried over more trials, whose ONs spread over the
# tick in this many steps of this many seconds.
MENU_TRIALS = 10
PHASES, PHASE_STEP = 10, 0.05
# What strovel logs as it hears the station start, takes MENU and sends a
# keypad the menu screen.
STATION_HEARD = ("Curr Stream Title: " + STATION,)
MENU_TAKEN = "eventHandler(e.Id=%d," % KEY_MENU
MENU_SCREEN_SENT = "QuilDisplay::event:230 d1:%d " % MENU_SCREEN
# on-off-on: the moments of the OFF after the first ON and of the last ON
# after the OFF (s): 0.1 s apart, where strovel mostly takes the OFF after
# the first ON's walk, in the play view's wait that follows it, and the OFF
# sooner, inside the walk; and the bound from the last ON to the station's
# start (s).
ON_OFF_ON_LAYOUTS = [(0.1, 0.1), (0.05, 0.1)]
ON_OFF_ON_PLAY_SECONDS = 0.3
ON_OFF_ON_TRIALS = 10
ZONE_KEY_TAKEN = "StrovelSysProxy::eventHandler(e.Id=%d,"
# Where strovel took the OFF against the first ON's walk of the menu path.
OFF_BEFORE_WALK, OFF_INSIDE_WALK, OFF_AFTER_WALK = "before", "inside", "after"
# keypad-choice: the ON this long after the keypad's choice (s); by the
# last, the chosen station has played long enough to be stored.
CHOICE_TO_ON = [0.5, 3, 8]
STORED_BY = 8
# sirius-loop: the account's report on the module's service register
# (service, subcommand, text length, status), the SiriusXM rows the keypad
# walks (the stand-in's SiriusXM list plays rows without ids of their own:
# it names them by their place), and what strovel logs as it takes the
# module's server error and asks a restore.
SERVICE_COMMAND_REGISTER = 208
SIRIUS_SERVICE, ACCOUNT_STATUS, SIGNED_IN = 5, 3, 0
LONG_WRITE = 2
TOP_MENU_SIRIUS_ROW = 3
SIRIUS_TITLE, SIRIUS_CHANNELS_ROW, SIRIUS_CHANNELS_TITLE = "SiriusXM", 0, "Categories"
CHANNEL, CHANNEL_ID = "Channel 2", "sirius-2"
PLAYS_CHANNEL = "play " + CHANNEL_ID
CHANNEL_STARTS = ("TX", "reg 75", CHANNEL)
SIRIUS_RESTORE_BREADCRUMB = "6.3.7.12.5.3"
SERVER_ERROR_SCREENS = (80, 81)
SERVER_ERROR_TAKEN = "BcModuleStreamerTask::processSourceError()"
RESTORE_ASKED = "Streamer::restore() "
AS_THE_RESTORE_STARTS = "as the loop's restore starts"
BEFORE_THE_RETRY = "before the loop's retry"
SIRIUS_TIME_SCALE = 0.25


def lines_since(lines, seen):
    with lines.changed:
        return lines.lines[seen:]


def holding(lines, parts):
    return [line for line in lines if all(part in line for part in parts)]


def wait_module_state(system, wanted, what, seconds=PLAY_SECONDS):
    deadline = Deadline(system, seconds)
    while module_play(system) != wanted:
        if deadline.left() <= 0:
            raise AssertionError("the module plays %r, not %r, %g s after %s (%.2f s waiting "
                                 "for a processor not counted)"
                                 % (module_play(system), wanted, seconds, what, deadline.load()))
        time.sleep(0.05)
    return deadline.seconds()


def spread_text(values):
    return "min %.2f s, median %.2f s, max %.2f s" % (
        min(values), statistics.median(values), max(values))


# ---- keys-apart -----------------------------------------------------------------------


def zone_keys(system, spacing):
    """OFF, then ON spacing s later; for None both frames in one write."""
    if spacing is None:
        frames = b"".join(qc.encode(STROVEL, DEVICE, qc.EVENT,
                                    qc.event_body((1, 0), (1, 0), event, 0, 0))
                          for event in (KEY_OFF, KEY_ON))
        os.write(system.bus_master, frames)
        return
    bus_event(system, KEY_OFF)
    # The keys' spacing is the case's own timing.
    time.sleep(spacing)
    bus_event(system, KEY_ON)


def spacing_text(spacing):
    return "in one write" if spacing is None else "%g ms apart" % (spacing * 1000)


def run_keys_apart(system, trials):
    store_station(system)
    for spacing in SPACINGS:
        restored = 0
        for trial in range(1, trials + 1):
            what = "OFF and ON %s, trial %d" % (spacing_text(spacing), trial)
            if module_play(system) != PLAYS_STATION:
                bus_event(system, KEY_ON)
                wait_module_state(system, PLAYS_STATION, "an ON before " + what)
            wait_settled(system, "before " + what)
            module_seen = len(system.module_lines.lines)
            strovel_seen = len(system.strovel_lines.lines)
            zone_keys(system, spacing)
            # Both keys taken: whatever they stop or restore has been asked.
            bus_sync(system)
            wait_module_state(system, PLAYS_STATION, what)
            wait_settled(system, "after " + what)
            state = module_play(system)
            assert state == PLAYS_STATION, "%s: the module plays %r once strovel settled" % (
                what, state)
            module = lines_since(system.module_lines, module_seen)
            urls = holding(module, URL_ASKED)
            assert not urls, "%s: the module was asked for a stream by its URL: %s" % (
                what, urls[0])
            changed = holding(lines_since(system.strovel_lines, strovel_seen), (MENU_CHANGED,))
            assert not changed, "%s: %s" % (what, changed[0])
            starts = len(holding(module, STATION_STARTS))
            assert starts <= 1, "%s: the station started %d times" % (what, starts)
            restored += starts
        print("OFF and ON %s: %d trials, the station playing at the end, never asked for by its "
              "URL (stopped and restored by its menu path in %d, kept in the others)"
              % (spacing_text(spacing), trials, restored), flush=True)


# ---- return ---------------------------------------------------------------------------


def strovel_seconds(line):
    """The time of day (s) of a line of strovel's, by strovel's clock."""
    hours, minutes, seconds = line.split()[1].split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def first_line(lines, seen, parts):
    """The first line after the first seen lines that holds every part;
    None without one."""
    with lines.changed:
        return next((line for line in lines.lines[seen:]
                     if all(part in line for part in parts)), None)


def measure_menu(system, keypads):
    """MENU on the keypad: the seconds until strovel sends it a menu screen
    (less the processor wait meanwhile), the same by strovel's clock (from
    taking the key to sending the screen), and the menu's title."""
    screens = menu_screens(system)
    shown = keypads.shown[KEYPAD]
    strovel_seen = len(system.strovel_lines.lines)
    stopwatch = Stopwatch(system)
    key(system, KEYPAD, KEY_MENU)
    lines = system.bus_lines
    with lines.changed:
        drawn = lines.changed.wait_for(lambda: menu_screens(system) > screens, WAIT)
    took = stopwatch.seconds()
    assert drawn, "MENU drew no menu within %d s" % WAIT
    wait_keypad_quiet(system)
    taken = first_line(system.strovel_lines, strovel_seen, (MENU_TAKEN,))
    sent = first_line(system.strovel_lines, strovel_seen, (MENU_SCREEN_SENT,))
    by_strovel = strovel_seconds(sent) - strovel_seconds(taken) if taken and sent else None
    title = keypads.title(KEYPAD) if keypads.shown[KEYPAD] > shown else "none"
    return took, by_strovel, title


def strovel_text(seconds):
    return "?" if seconds is None else "%.2f s" % seconds


def lose_link_after_on(system, down_seconds=DOWN_SECONDS):
    """The zone's ON; the link lost LOSS_AFTER_ON after strovel took it (its
    restore started), and left down for down_seconds."""
    starts = system.strovel_lines.count(RESTORE_STARTS)
    bus_event(system, KEY_ON)
    system.strovel_lines.wait(RESTORE_STARTS, WAIT, count=starts + 1)
    # The loss's moment and the outage's length are the case's own timing.
    time.sleep(LOSS_AFTER_ON)
    lose_link(system, lambda: stop_spirel(system))
    time.sleep(down_seconds)


def return_trial(system, keypads, trial):
    """ON, the link lost and back; returns the seconds from the link's
    return to the station's start (None where the module kept the station
    through the loss) and from MENU to the menu."""
    stop_module(system)
    # strovel's timers count on a base tick: the trials take the ON at
    # spread moments of it. The pauses are the trial's own timing.
    time.sleep((trial - 1) % PHASES * PHASE_STEP)
    module_seen = len(system.module_lines.lines)
    lose_link_after_on(system)
    module_before_return = len(system.module_lines.lines)
    back = link_back(system, lambda: restart_spirel(system))
    returned = time.monotonic()
    stopwatch = Stopwatch(system)
    kept = bool(holding(system.module_lines.lines[module_seen:module_before_return],
                        STATION_STARTS))
    # The stand-in reports the station's title as it starts it.
    with system.module_lines.changed:
        system.module_lines.changed.wait_for(
            lambda: holding(system.module_lines.lines[module_seen:], STATION_STARTS), WAIT)
    played = None if kept else stopwatch.seconds()
    # MENU's moment after the return is the trial's own timing.
    time.sleep(max(0.0, returned + MENU_AFTER_RETURN - time.monotonic()))
    menu, menu_by_strovel, title = measure_menu(system, keypads)
    wait_module_state(system, PLAYS_STATION, "the link's return", WAIT)
    wait_settled(system, "after trial %d" % trial)
    module = lines_since(system.module_lines, module_seen)
    assert not holding(module, URL_ASKED), "trial %d: the station was asked for by its URL" % trial
    starts = len(holding(module, STATION_STARTS))
    assert starts == 1, "trial %d: the station started %d times" % (trial, starts)
    if kept:
        told = "the module kept the station through the loss"
    else:
        heard = first_line(system.strovel_lines, back, STATION_HEARD)
        by_strovel = strovel_seconds(heard) - strovel_seconds(system.strovel_lines.lines[back]) \
            if heard else None
        told = "the station started %.2f s after the link's return (%s by strovel's clock)" % (
            played, strovel_text(by_strovel))
    print("return, trial %d: %s; MENU %g s after the return drew the menu (%s) in %.2f s (%s by "
          "strovel's clock)" % (trial, told, MENU_AFTER_RETURN, title, menu,
                                strovel_text(menu_by_strovel)), flush=True)
    return played, menu


def run_return(system, trials, bound_menu):
    """The trials; the station's start after the link's return bounded, and
    MENU's menu too where bound_menu says so."""
    keypads = Keypads(system)
    store_station(system)
    plays, menus = [], []
    for trial in range(1, trials + 1):
        played, menu = return_trial(system, keypads, trial)
        if played is not None:
            plays.append(played)
        menus.append(menu)
    print("return: %d trials; the station started after the link's return in %d (%s), kept "
          "through the loss in %d; MENU drew the menu: %s"
          % (trials, len(plays), spread_text(plays) if plays else "-", trials - len(plays),
             spread_text(menus)), flush=True)
    late = [seconds for seconds in plays if seconds > RETURN_PLAY_SECONDS]
    assert not late, "the station started later than %g s after the link's return in %d of %d " \
        "trials (%s)" % (RETURN_PLAY_SECONDS, len(late), len(plays), spread_text(plays))
    slow = [seconds for seconds in menus if seconds > RETURN_MENU_SECONDS]
    assert not (bound_menu and slow), "MENU drew the menu later than %g s after the key in %d " \
        "of %d trials (%s)" % (RETURN_MENU_SECONDS, len(slow), trials, spread_text(menus))


# ---- on-off-on -----------------------------------------------------------------------


def where_off_came(strovel):
    """Where strovel took the OFF against the first ON's walk of the menu
    path, in its lines from the first ON on: "before", "inside" or "after"
    the walk."""
    def first(parts, start=0):
        return next((i for i, line in enumerate(strovel[start:], start)
                     if all(part in line for part in parts)), len(strovel))
    off = first((ZONE_KEY_TAKEN % KEY_OFF,))
    walk = first((WALK_STARTS,))
    if off < walk:
        return OFF_BEFORE_WALK
    return OFF_INSIDE_WALK if off < first((WALK_DONE,), walk) else OFF_AFTER_WALK


def on_off_on_trial(system, trial, off_after, on_after):
    """The zone off, then ON, OFF off_after s later and ON on_after s after
    the OFF: the seconds from the last ON to the station's start, and where
    the OFF came against the first ON's walk (where_off_came)."""
    what = "OFF %g s after the ON, ON %g s after it, trial %d" % (off_after, on_after, trial)
    stop_module(system)
    wait_settled(system, "with the zone off before %s" % what)
    # The trials' moments in strovel's timer tick, and the keys' spacing,
    # are the case's own timing.
    time.sleep((trial - 1) % PHASES * PHASE_STEP)
    module_seen = len(system.module_lines.lines)
    strovel_seen = len(system.strovel_lines.lines)
    began = time.monotonic()
    bus_event(system, KEY_ON)
    time.sleep(max(0.0, began + off_after - time.monotonic()))
    bus_event(system, KEY_OFF)
    time.sleep(max(0.0, began + off_after + on_after - time.monotonic()))
    last_on = len(system.module_lines.lines)
    stopwatch = Stopwatch(system)
    bus_event(system, KEY_ON)
    with system.module_lines.changed:
        started = system.module_lines.changed.wait_for(
            lambda: holding(system.module_lines.lines[last_on:], STATION_STARTS), WAIT)
    took = stopwatch.seconds()
    assert started, "%s: the station did not start within %d s of the last ON" % (what, WAIT)
    wait_module_state(system, PLAYS_STATION, "the last ON (%s)" % what)
    wait_settled(system, "after %s" % what)
    state = module_play(system)
    assert state == PLAYS_STATION, "%s: the module plays %r once strovel settled" % (what, state)
    assert not holding(lines_since(system.module_lines, module_seen), URL_ASKED), \
        "%s: the station was asked for by its URL" % what
    starts = len(holding(lines_since(system.module_lines, last_on), STATION_STARTS))
    assert starts == 1, "%s: the station started %d times after the last ON" % (what, starts)
    where = where_off_came(lines_since(system.strovel_lines, strovel_seen))
    print("on-off-on, %s: the station started %.3f s after the last ON (strovel took the OFF %s "
          "the first ON's walk)" % (what, took, where), flush=True)
    return took, where


def run_on_off_on(system, trials):
    """Each layout's trials; every late start is told at the end."""
    store_station(system)
    late = []
    for off_after, on_after in ON_OFF_ON_LAYOUTS:
        took, wheres = zip(*[on_off_on_trial(system, trial, off_after, on_after)
                             for trial in range(1, trials + 1)])
        layout = "OFF %g s after the ON, ON %g s after it" % (off_after, on_after)
        places = ", ".join("%s the walk in %d" % (where, wheres.count(where))
                           for where in (OFF_BEFORE_WALK, OFF_INSIDE_WALK, OFF_AFTER_WALK))
        print("on-off-on, %s: %d trials, strovel took the OFF %s; the station started after the "
              "last ON: %s" % (layout, trials, places, spread_text(took)), flush=True)
        slow = [seconds for seconds in took if seconds > ON_OFF_ON_PLAY_SECONDS]
        if slow:
            late.append("%s: in %d of %d trials (%s)" % (layout, len(slow), trials,
                                                          spread_text(took)))
    assert not late, "the station started later than %g s after the last ON: %s" % (
        ON_OFF_ON_PLAY_SECONDS, "; ".join(late))


# ---- keypad-choice --------------------------------------------------------------------


def choose_in_local_radio(system, keypads, station):
    """On the keypad: MENU, then down to TuneIn > Local Radio where MENU
    did not open it, and the station's row; returns once the module plays
    it."""
    key(system, KEYPAD, KEY_MENU)
    assert keypads.wait(lambda: keypads.title(KEYPAD) in (TOP_MENU_TITLE, LOCAL_RADIO_TITLE),
                        WAIT), "MENU drew neither the top menu nor Local Radio (%r)" \
        % keypads.title(KEYPAD)
    wait_keypad_quiet(system)
    steps = [] if keypads.title(KEYPAD) == LOCAL_RADIO_TITLE else \
        [(TOP_MENU_TUNEIN_ROW, "TuneIn"), (0, LOCAL_RADIO_TITLE)]
    for row, title in steps:
        fetch_rows(system, KEYPAD)
        wait_keypad_quiet(system)
        key(system, KEYPAD, KEY_CHOOSE_ROW, 0, row)
        assert keypads.wait(lambda: keypads.title(KEYPAD) == title, WAIT), \
            "%s did not open (the keypad shows %r)" % (title, keypads.title(KEYPAD))
        wait_keypad_quiet(system)
    fetch_rows(system, KEYPAD)
    assert keypads.wait(lambda: station in keypads.menu_rows(KEYPAD), WAIT), \
        "Local Radio's rows did not come (%r)" % keypads.menu_rows(KEYPAD)
    wait_keypad_quiet(system)
    key(system, KEYPAD, KEY_CHOOSE_ROW, 0, LOCAL_RADIO_ROWS.index(station))


def stored_play_id(system):
    return qio_read(system, TUNEIN_RESTORE_BREADCRUMB).rsplit("pid=", 1)[-1]


def harbour_stored(system, keypads):
    """Harbour FM plays and is stored, strovel settled."""
    if stored_play_id(system) != STATION_ID:
        choose_in_local_radio(system, keypads, STATION)
        wait_module_state(system, PLAYS_STATION, "its choice", WAIT)
        deadline = Deadline(system, WAIT)
        while stored_play_id(system) != STATION_ID:
            assert deadline.left() > 0, "Harbour FM was not stored"
            time.sleep(0.2)
    wait_settled(system, "with Harbour FM stored")


def choice_case(system, keypads, delay):
    what = "River Radio chosen with the zone off, ON %g s later" % delay
    harbour_stored(system, keypads)
    stop_module(system)
    module_seen = len(system.module_lines.lines)
    choose_in_local_radio(system, keypads, OTHER_STATION)
    wait_module_state(system, PLAYS_OTHER, "its choice (%s)" % what, WAIT)
    chosen = time.monotonic()
    if delay >= STORED_BY:
        deadline = Deadline(system, WAIT)
        while stored_play_id(system) != OTHER_STATION_ID:
            assert deadline.left() > 0, "River Radio was not stored (%s)" % what
            time.sleep(0.2)
    # The ON's moment after the choice is the case's own timing.
    time.sleep(max(0.0, chosen + delay - time.monotonic()))
    on_seen = len(system.module_lines.lines)
    strovel_on_seen = len(system.strovel_lines.lines)
    bus_event(system, KEY_ON)
    bus_sync(system)
    wait_settled(system, "after the ON (%s)" % what)
    state = module_play(system)
    assert state == PLAYS_OTHER, "%s: the module plays %r once strovel settled" % (what, state)
    module = lines_since(system.module_lines, module_seen)
    after_on = lines_since(system.module_lines, on_seen)
    starts = len(holding(module, OTHER_STARTS))
    assert starts == 1, "%s: River Radio started %d times" % (what, starts)
    stops = holding(after_on, STOP_RECEIVED)
    assert not stops, "%s: the module was stopped after the ON" % what
    walks = holding(lines_since(system.strovel_lines, strovel_on_seen), (WALK_STARTS,))
    assert not walks, "%s: strovel walked a stored menu path after the ON" % what
    harbours = holding(after_on, STATION_STARTS)
    assert not harbours, "%s: Harbour FM started after the ON" % what
    print("%s: River Radio plays, started once, neither stopped nor walked after the ON" % what,
          flush=True)


def no_choice_case(system, keypads):
    what = "no choice with the zone off, ON 3 s after the OFF"
    harbour_stored(system, keypads)
    stop_module(system)
    module_seen = len(system.module_lines.lines)
    walked = system.strovel_lines.count(WALK_STARTS)
    # The ON's moment is the case's own timing.
    time.sleep(3)
    bus_event(system, KEY_ON)
    took = wait_module_state(system, PLAYS_STATION, "the ON (%s)" % what)
    wait_settled(system, "after the ON (%s)" % what)
    module = lines_since(system.module_lines, module_seen)
    assert not holding(module, URL_ASKED), "%s: the station was asked for by its URL" % what
    starts = len(holding(module, STATION_STARTS))
    assert starts == 1, "%s: Harbour FM started %d times" % (what, starts)
    walks = system.strovel_lines.count(WALK_STARTS) - walked
    assert walks == 1, "%s: %d walks of the stored menu path" % (what, walks)
    print("%s: Harbour FM restored by its menu path %.2f s after the ON" % (what, took),
          flush=True)


def run_keypad_choice(system, _trials):
    keypads = Keypads(system)
    store_station(system)
    for delay in CHOICE_TO_ON:
        choice_case(system, keypads, delay)
    no_choice_case(system, keypads)


# ---- sirius-loop ----------------------------------------------------------------------


def sign_in_sirius(system):
    """The module reports the SiriusXM account signed in, as it does once a
    login succeeded."""
    system.module_command("packet %d %d %02x %02x 00 %02x" % (
        LONG_WRITE, SERVICE_COMMAND_REGISTER, SIRIUS_SERVICE, ACCOUNT_STATUS, SIGNED_IN))


def open_row(system, keypads, row, title):
    key(system, KEYPAD, KEY_CHOOSE_ROW, 0, row)
    assert keypads.wait(lambda: keypads.title(KEYPAD) == title, WAIT), \
        "%s did not open (the keypad shows %r)" % (title, keypads.title(KEYPAD))
    wait_keypad_quiet(system)
    fetch_rows(system, KEYPAD)
    wait_keypad_quiet(system)


def play_sirius_channel(system, keypads):
    """On the keypad: MENU, SiriusXM, its channels, the channel; strovel
    stores it for a restore once it has played long enough."""
    system.strovel_lines.wait("Streamer is READY", WAIT)
    sign_in_sirius(system)
    key(system, KEYPAD, KEY_MENU)
    assert keypads.wait(lambda: keypads.title(KEYPAD) == TOP_MENU_TITLE, WAIT), \
        "MENU drew no top menu"
    wait_keypad_quiet(system)
    fetch_rows(system, KEYPAD)
    wait_keypad_quiet(system)
    open_row(system, keypads, TOP_MENU_SIRIUS_ROW, SIRIUS_TITLE)
    open_row(system, keypads, SIRIUS_CHANNELS_ROW, SIRIUS_CHANNELS_TITLE)
    assert keypads.wait(lambda: CHANNEL in keypads.menu_rows(KEYPAD), WAIT), \
        "the channels did not come (%r)" % keypads.menu_rows(KEYPAD)
    key(system, KEYPAD, KEY_CHOOSE_ROW, 0, keypads.menu_rows(KEYPAD).index(CHANNEL))
    wait_module_state(system, PLAYS_CHANNEL, "its choice", WAIT)
    deadline = Deadline(system, WAIT)
    while not qio_read(system, SIRIUS_RESTORE_BREADCRUMB).endswith("pid=" + CHANNEL_ID):
        assert deadline.left() > 0, "the channel was not stored (%r)" \
            % qio_read(system, SIRIUS_RESTORE_BREADCRUMB)
        time.sleep(0.2)


def loop_case(system, keypads, screen, layout):
    """The server lost (the module shows that screen), the link lost as the
    layout says and back DOWN_SECONDS later: the channel plays at the end,
    started once, never by its URL (AssertionError otherwise). Returns what
    was more than one restore after the return, or None."""
    what = "the server lost (screen %d), the link lost %s" % (screen, layout)
    if module_play(system) != PLAYS_CHANNEL:
        raise AssertionError("the channel does not play before the case (%s)" % what)
    wait_settled(system, "before the case (%s)" % what)
    module_seen = len(system.module_lines.lines)
    restores = system.strovel_lines.count(RESTORE_ASKED)
    errors = system.strovel_lines.count(SERVER_ERROR_TAKEN)
    system.module_command("server-error %d" % screen)
    system.strovel_lines.wait(SERVER_ERROR_TAKEN, WAIT, count=errors + 1)
    if layout == AS_THE_RESTORE_STARTS:
        system.strovel_lines.wait(RESTORE_ASKED, WAIT, count=restores + 1)
    lose_link(system, lambda: stop_spirel(system))
    # The outage's length is the case's own timing.
    time.sleep(DOWN_SECONDS)
    back = link_back(system, lambda: restart_spirel(system))
    took = wait_module_state(system, PLAYS_CHANNEL, "the link's return (%s)" % what)
    wait_settled(system, "once the channel played (%s)" % what)
    state = module_play(system)
    assert state == PLAYS_CHANNEL, "%s: the module plays %r once strovel settled" % (what, state)
    module = lines_since(system.module_lines, module_seen)
    assert not holding(module, URL_ASKED), "%s: the channel was asked for by its URL" % what
    starts = len(holding(module, CHANNEL_STARTS))
    assert starts == 1, "%s: the channel started %d times" % (what, starts)
    since_back = lines_since(system.strovel_lines, back)
    asked = len(holding(since_back, (RESTORE_ASKED,)))
    walks = len(holding(since_back, (WALK_STARTS,)))
    told = "%d restore%s asked and %d walk%s after the return, the channel played once, %.2f s " \
        "after the return" % (asked, "" if asked == 1 else "s", walks, "" if walks == 1 else "s",
                              took)
    print("%s, back %g s later: %s" % (what, DOWN_SECONDS, told), flush=True)
    if asked != 1 or walks != 1:
        return "%s: %d restores asked and %d walks of the menu path after the link's return" % (
            what, asked, walks)
    return None


def run_sirius_loop(system, _trials):
    """Each case, then the restores that were not one."""
    keypads = Keypads(system)
    play_sirius_channel(system, keypads)
    faults = [loop_case(system, keypads, screen, layout) for screen in SERVER_ERROR_SCREENS
              for layout in (AS_THE_RESTORE_STARTS, BEFORE_THE_RETRY)]
    faults = [fault for fault in faults if fault]
    assert not faults, "; ".join(faults)


RUNS = {
    "keys-apart": (run_keys_apart, KEY_TRIALS, {}),
    "return": (lambda system, trials: run_return(system, trials, False), RETURN_TRIALS, {}),
    "menu-at-return": (lambda system, trials: run_return(system, trials, True), MENU_TRIALS, {}),
    "on-off-on": (run_on_off_on, ON_OFF_ON_TRIALS, {}),
    "keypad-choice": (run_keypad_choice, 1, {}),
    # The loop's retry comes 5 s after the error: a quarter of it here.
    "sirius-loop": (run_sirius_loop, 1, {"STROVEL_MACHINE_TIME_SCALE": str(SIRIUS_TIME_SCALE)}),
}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=sorted(RUNS))
    parser.add_argument("--trials", type=int,
                        help="keys-apart, return, menu-at-return, on-off-on: trials of each case")
    args = parser.parse_args()
    run, trials, strovel_env = RUNS[args.run]
    trials = args.trials or trials
    return run_test("test_zone_return: " + args.run, "strovel-zone-return-",
                    os.path.abspath(args.build), lambda system: run(system, trials), STREAMS,
                    strovel_env=strovel_env)


if __name__ == "__main__":
    sys.exit(main())
