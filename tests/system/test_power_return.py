#!/usr/bin/env python3
"""The module's start after a power-up, on the whole system of
sim/system/systemsim.py. The board's power signals go to strovel and spirel;
spirel's init word is the module's power-up, and the module's stand-in takes
as long to start as the control port's "start" says (by default it has
started before strovel asks). While it starts it shows its home list, plays
nothing and answers nothing but reads of its Device Status: strovel must ask
it nothing else (the stand-in's "starting, not answered" never shows).

  browse   the power goes off and on; at once MENU, and as soon as the top
           menu shows the keypad chooses the radio row, 0 to 100 ms after
           strovel's POWERED_UP in 10 ms steps (--offsets MS ...): the
           module's radio list comes in every trial, and no error screen
           ("Error 105" / "Unable to browse content." / "Please try
           again.") ever shows.
  browse-late
           the same with a module that starts 2 s after the power-up
           (--start S), the radio row chosen 0, 50 and 100 ms after
           POWERED_UP: the list about 2 s after the key, no error screen.
  browse-never
           a module that never says it started, strovel's timers at a tenth
           (its 60 s wait for the module then takes 6 s): MENU, the top
           menu's rows and, 1.5 s after POWERED_UP, the TuneIn row, whose
           list waits for the start longer than the keypad's menu lock
           lasts without a key (30 s, strovel's time); the error screen
           comes 60 s (strovel's time) after the power-up, no sooner, and
           the keypad is left with it: strovel sends it no other screen for
           a while, and OK on it leads to the top menu.
  browse-past-lock
           a module that starts 8 s after the power-up, strovel's timers at
           a fifth: the TuneIn row, chosen right after MENU, waits for the
           start longer than the keypad's menu lock lasts without a key (30
           s, 6 s at that scale); TuneIn's list comes with its rows and the
           keypad is left with it.
  resume-late
           Harbour FM stored for a restore; the module starts 6 s after the
           power-up and the zone's ON comes 3 s after it: once with the
           station playing and the zone on before the power went, once with
           the zone switched off before it: one play at the end, by the
           menu path (no request of register 79, no "Menu list has
           changed"), the station started once since the power-up.
  off-after-power
           the zone on and a stream playing; the power down; the zone's OFF
           0.2 s later and the power up at 1 s, or at 3 s; or the power up
           at 1 s and the OFF 0.1 s after it; each also with the link cut
           right after the power-up (once the module has its init word) and
           back 2 s later. Each with Harbour FM playing, which the power-up
           brings back by its menu path, and with another stream playing,
           which it asks for by its URL: no play is asked after the OFF (no
           register 78, 79 or 80, no walk of the menu path, no stream
           started after the OFF's stop), and the module ends stopped. The
           module starts 1 s after the power-up (--start S).
  random   Harbour FM stored; zone keys and the power going down and up at
           random moments, a quarter of them right after the step before
           (seeded: the seed is printed, --seed repeats a run; --rounds and
           --steps), each round with a module that starts at once or 0.3, 1
           or 3 s after a power-up: where the zone's last word is ON, the
           station plays at the end, started at most once for each ON and
           power-up that could bring it back and once since the last of
           them, never asked for by its URL; where it is OFF, nothing plays
           at the end and no play is asked after the OFF.

  power-figures
           not a test but a measurement, by hand: Harbour FM stored and
           playing, the module ready at once, the power down for 0.5 s and
           up again; by strovel's clock, from its POWERED_UP: the play
           view's restore asked ("Set BC to PlayView") and done (its
           GoToPlayView's end), the module's report that it plays the
           station (its title heard), and the end of the restore where the
           power-up runs one (the keypad shown the station instead of
           "Loading..."; "-" where it resumes the stream without one).
           --runs N power-ups (10 by default) on BUILD and, given
           --baseline OTHER_BUILD, as many on that build, the two taken in
           turn, --cycles N power-ups on each system started (2 by
           default); a table of every run, then min, median and max of
           each figure for each build. --timeline prints, for each run,
           strovel's task lines from POWERED_UP on, in ms.

Each run prints its figures: for browse, the time from the key to the list
per trial; for the resumes, the time from the last step to the station
playing. Each bound counts the time that a loaded machine did not stretch
(processor_wait.py).

By hand: browse --offsets 0 10 ... 500, browse-late --start 0.5 (or 5),
off-after-power --start 0 (a module that starts at once) or --start 3, and
--cases N ... (by their place, from 1) --kinds stored|url to pick cases,
random --rounds 20, power-figures (by hand only; run it in a network of
its own, tests/scripts/own_loopback.sh, where other runs may hold the
system's ports).

Usage: test_power_return.py BUILD browse|browse-late|browse-never|browse-past-lock|resume-late|
       off-after-power|random|power-figures [--offsets MS ...] [--start S] [--cases N ...]
       [--kinds stored|url ...] [--seed N] [--rounds N] [--steps N]
       [--baseline OTHER_BUILD] [--runs N] [--cycles N] [--timeline]
"""
import argparse
import collections
import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (KEY_MENU, KEYPAD, KEYPAD_PAGE_ROWS, LIST_SCREEN_SHOWN,  # noqa: E402
                       MENU_SCREEN, TOP_MENU_RADIO_ROW, TOP_MENU_TUNEIN_ROW, WAIT, choose_row,
                       request_list_page, run_test, shown_text, wait_keypad_quiet)
from keypad.screen import INFO, MENU, TITLE_FIELD, text_lines  # noqa: E402
from processor_wait import Deadline, Stopwatch  # noqa: E402
from test_module_answers import create_keypad_ui  # noqa: E402
from test_pending_endings import link_back, lose_link, restart_spirel  # noqa: E402
from test_power_browse import INIT_WORD_SEEN, keep_screen  # noqa: E402
from test_restore_outage import (PLAYS_STATION, RESTORE_ASKED, STATION_STARTS, STREAMS,  # noqa: E402
                                 power_down, power_up, stop_spirel, store_station,
                                 wait_plays_station, wait_settled)
from test_running import (KEY_OFF, KEY_ON, STATION, STATION_URL, STOP_KEY, TUNEIN,  # noqa: E402
                          bus_event, module_play, play_stream, stop_module)
from test_zone_return import strovel_seconds  # noqa: E402

# The first row of the module's radio list, which the top menu's radio row
# opens (sim/module/menu.json).
RADIO_FIRST_ROW = "Local Stations"
# The error screen a keypad's list gets when the module cannot take it.
ERROR_SCREEN = ("Error 105", "Unable to browse content.", "Please try again.")
# The moments after POWERED_UP the radio row is chosen (ms), and the time
# within which the list comes once the module can give it (s): a keypad's
# first list after MENU comes no sooner than a second after it.
OFFSETS_MS = list(range(0, 101, 10))
LATE_OFFSETS_MS = [0, 50, 100]
LIST_SECONDS = 4
LATE_START = 2
# strovel's timers at a tenth run its 60 s wait for a starting module in 6 s.
NEVER_TIME_SCALE = 0.1
START_LIMIT = 60
# browse-never: the TuneIn row is chosen this long after POWERED_UP (s; 15 s
# of strovel's time): its wait for the start then outlasts the keypad's 30 s
# menu lock without a key, and the start is given up (60 s after the
# power-up) well before the keypad's own 60 s wait for an answer ends.
NEVER_CHOICE_AFTER = 1.5
# The keypad's OK, and the top menu's title.
KEY_OK = 37
TOP_MENU_TITLE = "Menu"
# TuneIn's list on the module (sim/module/menu.json): its title and first row.
TUNEIN_TITLE, TUNEIN_FIRST_ROW = "TuneIn", "Local Radio"
# A keypad left with a screen keeps it while strovel sends it nothing this
# long (s): less than the 30 s (strovel's time) of a menu lock without a key
# at the scales below, after which a keypad goes back to its play screen.
KEPT_SECONDS = 1
# How often the keypad's quiet is looked at (s).
KEYPAD_QUIET_STEP = 0.05
# browse-past-lock: strovel's timers at a fifth, its keypad's menu lock
# lasting 30 s (its time) without a key, and the module's start after the
# power-up (s), past the lock for a row chosen at once and well within
# strovel's 60 s wait for the start.
PAST_LOCK_TIME_SCALE = 0.2
MENU_LOCK_SECONDS = 30
PAST_LOCK_START = 8
# What the module's stand-in logs: a packet it left unanswered while it
# started, and its start.
NOT_ANSWERED_STARTING = "starting, not answered"
MODULE_STARTED = "module 0: started"
# resume-late: the module's start and the zone's ON after the power-up (s).
RESUME_START, RESUME_ON = 6, 3
MENU_LIST_CHANGED = "Menu list has changed"
# The host's writes of a stream to play, as the module logs them.
PLAY_REGISTERS = ("VW reg 78 ", "VW reg 79 ", "FW reg 80 ")
URL_ASKED = ("RX", "reg 79", STATION_URL)
STOP_RECEIVED = ("RX", STOP_KEY)
# strovel took a zone key from the zone controller, and its tasks that
# bring a stream back.
ZONE_KEY_TAKEN = "StrovelSysProxy::eventHandler(e.Id=%d,"
PLAY_TASKS = ("  RestoreBreadCrumb", "  PlayStream")
TASK_STARTED = "===== TASK START"
# off-after-power: another stream than the stored station, which the
# power-up asks for by its URL; the module's start after the power-up (s).
OTHER_STREAM, OTHER_URL = "Other FM", "http://radio.example/other"
STREAM_URL_SEEN = "Curr Stream URL: "
LONG_WRITE = 2
STREAM_TITLE_REGISTER, STREAM_URL_REGISTER = 75, 76
OFF_CASE_START = 1
STOPPED = "empty -"
# Within this long of the last step (and of the module's start) the station
# plays (s).
PLAY_SECONDS = 10
# random: the rounds and steps of a run, the module's starts drawn from, the
# share of steps that follow the one before at once, and the pause before
# the others (s).
RANDOM_ROUNDS, RANDOM_STEPS, RANDOM_SEED = 3, 6, 1
RANDOM_STARTS = [0, 0.3, 1, 3]
BACK_TO_BACK = 0.25
RANDOM_PAUSE = (0.05, 1.5)
# power-figures: the power-ups measured on each build, and on each system
# started; what strovel logs as the power comes back, as it asks the play
# view back and ends that wait, as it hears the module report the station's
# title, and as its system machine takes the restore for done (it shows
# the keypad the station instead of "Loading..."); the task lines
# --timeline shows.
FIGURE_RUNS, FIGURE_CYCLES = 10, 2
POWERED_UP = "streamerMain: POWERED_UP"
PLAY_VIEW_ASKED = "Set BC to PlayView"
PLAY_VIEW_DONE = ("===== TASK DONE", "GoToPlayView")
STATION_HEARD = "Curr Stream Title: " + STATION
RESTORE_DONE = "restoringHndlr StreamerEvent_RestoreSuccess"
TIMELINE_PARTS = ("===== TASK", PLAY_VIEW_ASKED, STATION_HEARD, RESTORE_DONE)
FIGURES = (("play view asked", (PLAY_VIEW_ASKED,)), ("play view done", PLAY_VIEW_DONE),
           ("station heard", (STATION_HEARD,)), ("restore done", (RESTORE_DONE,)))
SECONDS_A_DAY = 24 * 3600


# ---- the module's start ------------------------------------------------------------

def set_module_start(system, seconds):
    """How long the module takes to start after each power-up from now on:
    seconds (0: at once), or None for never."""
    answered = system.module_lines.count("module 0: OK")
    system.module_command("start never" if seconds is None else
                          "start at-once" if seconds == 0 else "start after %g" % seconds)
    system.module_lines.wait("module 0: OK", WAIT, count=answered + 1)


def asked_of_starting_module(system, since):
    """What strovel asked of a starting module since that many module lines,
    beyond its Device Status: the packets the stand-in left unanswered."""
    with system.module_lines.changed:
        lines = system.module_lines.lines[since:]
    return [lines[i - 1] for i, line in enumerate(lines)
            if NOT_ANSWERED_STARTING in line and i > 0]


def check_nothing_asked_while_starting(system, since, what):
    asked = asked_of_starting_module(system, since)
    assert not asked, "strovel asked the starting module more than its status %s: %s" % (
        what, asked[0])


def power_cycle(system, down_seconds=0.5):
    """The board's power down and up again after down_seconds; returns the
    moment the test saw strovel's POWERED_UP."""
    power_down(system)
    time.sleep(down_seconds)  # the board's own time without power
    power_up(system)
    return time.monotonic()


# ---- browse ---------------------------------------------------------------------

def error_screens(system):
    return sum(system.bus_lines.count(shown_text(text)) for text in ERROR_SCREEN)


def wait_bus(system, what, condition, seconds=WAIT):
    """Until condition() holds over the bus lines, or raises naming what."""
    lines = system.bus_lines
    with lines.changed:
        if not lines.changed.wait_for(condition, seconds):
            raise AssertionError("timed out waiting for %s" % what)


def open_top_menu(system):
    """MENU; returns once the keypad has been sent the top menu's screen."""
    screens = system.bus_lines.count(LIST_SCREEN_SHOWN)
    titles = system.bus_lines.count(shown_text("Menu"))
    system.event(KEYPAD, KEY_MENU)
    wait_bus(system, "the top menu", lambda: system.bus_lines.count(LIST_SCREEN_SHOWN) > screens
             and system.bus_lines.count(shown_text("Menu")) > titles)


def choose_radio_and_list(system, bound):
    """The keypad chooses the radio row and, once the list's screen shows,
    fetches its first page, as a keypad does at once: the seconds from the
    key to the list's screen and to its first row (less the processes' wait
    for a processor), the row within bound (s) of the key. An error screen
    fails at once."""
    lines = system.bus_lines
    screens = lines.count(LIST_SCREEN_SHOWN)
    rows = lines.count(shown_text(RADIO_FIRST_ROW))
    errors = error_screens(system)
    deadline = Deadline(system, bound)
    choose_row(system, TOP_MENU_RADIO_ROW)
    took = []
    for what, done in (("the radio list's screen", lambda: lines.count(LIST_SCREEN_SHOWN) > screens),
                       ("its first row", lambda: lines.count(shown_text(RADIO_FIRST_ROW)) > rows)):
        # Generous beyond the bound, which the stopwatch judges.
        wait_bus(system, what, lambda: done() or error_screens(system) > errors,
                 bound * 3 + WAIT)
        assert error_screens(system) == errors, "the error screen showed instead of %s" % what
        took.append(deadline.seconds())
        if not took[1:]:
            request_list_page(system, MENU_SCREEN, KEYPAD_PAGE_ROWS)
    assert took[-1] < bound, "the radio list came %.2f s after the key, not within %g s (%.2f s " \
        "waiting for a processor not counted)" % (took[-1], bound, deadline.load())
    return took


def browse_trial(system, offset_ms, bound):
    """One power cycle; MENU at once and the radio row offset_ms after
    POWERED_UP, or as soon as the top menu shows when that is later: the
    moment it was chosen (ms after POWERED_UP) and the time to the list."""
    seen = len(system.module_lines.lines)
    powered_up = power_cycle(system)
    open_top_menu(system)
    time.sleep(max(0.0, powered_up + offset_ms / 1000 - time.monotonic()))
    chosen = (time.monotonic() - powered_up) * 1000
    screen, rows = choose_radio_and_list(system, bound)
    wait_keypad_quiet(system)
    check_nothing_asked_while_starting(system, seen, "(radio row %.0f ms after POWERED_UP)"
                                       % chosen)
    return chosen, screen, rows


def start_text(start):
    return "at once" if start == 0 else "%g s after the power-up" % start


def run_browse(system, offsets_ms, start):
    create_keypad_ui(system)
    set_module_start(system, start)
    errors = error_screens(system)
    told = []
    for offset in offsets_ms:
        chosen, screen, rows = browse_trial(system, offset, start + LIST_SECONDS)
        told.append("%.0f ms: %.2f / %.2f s" % (chosen, screen, rows))
        print("module started %s: radio row %.0f ms after POWERED_UP, the list's screen %.2f s "
              "and its rows %.2f s after the key" % (start_text(start), chosen, screen, rows),
              flush=True)
    assert error_screens(system) == errors, "an error screen showed"
    print("browse (module started %s): the list in every trial, no error screen; per trial, the "
          "radio row's moment after POWERED_UP: key to the list's screen / to its rows (the "
          "keypad's first rows of a list come a second after its screen at the soonest): %s"
          % (start_text(start), ", ".join(told)), flush=True)


# ---- the screen the keypad is left with ----------------------------------------------

def shown_lines(system):
    """The screen the keypad shows (as the console keeps it) and the lines
    of text on it."""
    with system.screen_lock:
        screen = system.screen
        texts = list(screen.fields.get(screen.current, {}).values())
        if screen.current == MENU:
            texts += [text for text, _ in screen.rows.values()]
        return screen.current, [line for text in texts for line in text_lines(text)]


def shows_error_screen(system):
    current, lines = shown_lines(system)
    return current == INFO and all(text in lines for text in ERROR_SCREEN)


def shows_list(system, title, first_row=None):
    """Whether the keypad shows the list of that title (and that row in it)."""
    with system.screen_lock:
        screen = system.screen
        if screen.current != MENU or \
                screen.fields.get(MENU, {}).get(TITLE_FIELD, "").strip() != title:
            return False
    return first_row is None or first_row in shown_lines(system)[1]


def drawn(system):
    with system.screen_lock:
        return "\n".join(system.screen.draw())


def wait_screen(system, what, shows, seconds):
    """Until the keypad shows what shows() tells of; AssertionError, with
    what it shows, when it does not within the seconds."""
    with system.screen_lock:
        if not system.screen_lock.wait_for(shows, seconds):
            raise AssertionError("the keypad does not show %s within %g s; it shows:\n%s"
                                 % (what, seconds, drawn(system)))


def wait_keypad_quiet_for(system, quiet):
    """Until strovel has sent the keypad nothing for quiet seconds; fails
    when it still sends it something WAIT seconds on."""
    end = time.monotonic() + WAIT
    shown, since = len(system.keypad_shown), time.monotonic()
    while time.monotonic() - since < quiet:
        assert time.monotonic() < end, "strovel still sends the keypad screens %d s on" % WAIT
        time.sleep(KEYPAD_QUIET_STEP)
        if len(system.keypad_shown) != shown:
            shown, since = len(system.keypad_shown), time.monotonic()


def check_kept(system, what, shows):
    """The keypad, showing what shows() tells of, is left with it: strovel
    sends it nothing more for KEPT_SECONDS, and it shows it still."""
    wait_keypad_quiet_for(system, KEPT_SECONDS)
    assert shows(), "the keypad was not left with %s; it shows:\n%s" % (what, drawn(system))


def run_browse_never(system):
    """The module never says it started: the list the keypad waits for gets
    the error screen once strovel's wait for the start has run out, 60 s
    (its time) after the power-up, and no sooner; the keypad keeps it until
    a key, and OK on it leads to the top menu."""
    keep_screen(system)
    create_keypad_ui(system)
    set_module_start(system, None)
    limit = START_LIMIT * NEVER_TIME_SCALE
    errors = error_screens(system)
    lines = system.bus_lines
    powered_up = power_cycle(system)
    stopwatch = Stopwatch(system)
    open_top_menu(system)
    request_list_page(system, MENU_SCREEN, KEYPAD_PAGE_ROWS)
    time.sleep(max(0.0, powered_up + NEVER_CHOICE_AFTER - time.monotonic()))
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    wait_bus(system, "the error screen", lambda: all(
        lines.count(shown_text(text)) > 0 for text in ERROR_SCREEN), limit * 3 + WAIT)
    came = time.monotonic() - powered_up
    counted = stopwatch.seconds()
    assert came >= limit * 0.9, "the error screen came %.2f s after the power-up, before the " \
        "%g s wait (%g s at strovel's time scale) ran out" % (came, START_LIMIT, limit)
    assert counted < limit + LIST_SECONDS, "the error screen came %.2f s after the power-up, " \
        "not within %g s of the %g s wait (%.2f s waiting for a processor not counted)" % (
            counted, LIST_SECONDS, limit, stopwatch.load())
    assert error_screens(system) > errors
    assert lines.count(shown_text(TUNEIN_FIRST_ROW)) == 0, "TuneIn's list came"
    check_kept(system, "the error screen", lambda: shows_error_screen(system))
    system.event(KEYPAD, KEY_OK)
    wait_screen(system, "the top menu after OK on the error screen",
                lambda: shows_list(system, TOP_MENU_TITLE), WAIT)
    print("browse-never: the error screen %.2f s after the power-up (strovel's %g s at a scale "
          "of %g), kept until OK led to the top menu" % (came, START_LIMIT, NEVER_TIME_SCALE),
          flush=True)


def run_browse_past_lock(system):
    """The TuneIn row chosen right after MENU waits for the module's start
    longer than the keypad's menu lock lasts without a key: the list comes
    with its rows, and the keypad is left with it."""
    keep_screen(system)
    create_keypad_ui(system)
    set_module_start(system, PAST_LOCK_START)
    errors = error_screens(system)
    lines = system.bus_lines
    power_cycle(system)
    open_top_menu(system)
    screens = lines.count(LIST_SCREEN_SHOWN)
    chosen = time.monotonic()
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    wait_bus(system, "TuneIn's list", lambda: lines.count(LIST_SCREEN_SHOWN) > screens
             or error_screens(system) > errors, PAST_LOCK_START + LIST_SECONDS + WAIT)
    waited = time.monotonic() - chosen
    assert error_screens(system) == errors, "the error screen showed instead of TuneIn's list"
    request_list_page(system, MENU_SCREEN, KEYPAD_PAGE_ROWS)
    has_rows = lambda: shows_list(system, TUNEIN_TITLE, TUNEIN_FIRST_ROW)  # noqa: E731
    # The rows, or another screen than the list's.
    wait_screen(system, "TuneIn's rows", lambda: has_rows() or shown_lines(system)[0] != MENU,
                WAIT)
    check_kept(system, "TuneIn's list", has_rows)
    print("browse-past-lock: the choice waited %.2f s for the module's start, past the keypad's "
          "%g s menu lock (%g s at strovel's scale of %g); TuneIn's list came and stayed"
          % (waited, MENU_LOCK_SECONDS, MENU_LOCK_SECONDS * PAST_LOCK_TIME_SCALE,
             PAST_LOCK_TIME_SCALE), flush=True)


# ---- what the power-up brings back -------------------------------------------------

def module_lines_since(system, seen):
    with system.module_lines.changed:
        return system.module_lines.lines[seen:]


def strovel_lines_since(system, seen):
    with system.strovel_lines.changed:
        return system.strovel_lines.lines[seen:]


def holding(lines, parts):
    return [i for i, line in enumerate(lines) if all(part in line for part in parts)]


def station_starts(lines):
    return len(holding(lines, STATION_STARTS))


def check_one_play_by_menu_path(system, module_seen, strovel_seen, what):
    """Since those line counts: the station plays, started once, by its menu
    path: never asked for by its URL, no list found changed, one restore."""
    wait_settled(system, "once the station played (%s)" % what)
    assert module_play(system) == PLAYS_STATION, "the module plays %r once strovel settled (%s)" \
        % (module_play(system), what)
    module = module_lines_since(system, module_seen)
    strovel = strovel_lines_since(system, strovel_seen)
    assert not holding(module, URL_ASKED), "the station was asked for by its URL (%s)" % what
    assert not holding(strovel, (MENU_LIST_CHANGED,)), "the walk found the menu changed (%s)" % what
    starts = station_starts(module)
    assert starts == 1, "the station started %d times (%s)" % (starts, what)
    restores = len(holding(strovel, (RESTORE_ASKED,)))
    assert restores == 1, "%d restores were asked (%s)" % (restores, what)


def run_resume_late(system):
    """The module starts RESUME_START s after the power-up, the zone's ON
    comes RESUME_ON s after it: the zone on before the power went, and off."""
    store_station(system)
    wait_settled(system, "once the station was stored")
    set_module_start(system, RESUME_START)
    for zone_on in (True, False):
        what = "zone %s before the power went" % ("on" if zone_on else "off")
        if not zone_on:
            stop_module(system)
            wait_settled(system, "once the zone went off")
        module_seen = len(system.module_lines.lines)
        strovel_seen = len(system.strovel_lines.lines)
        started = system.module_lines.count(MODULE_STARTED)
        powered_up = power_cycle(system)
        time.sleep(max(0.0, powered_up + RESUME_ON - time.monotonic()))
        bus_event(system, KEY_ON)
        from_on = Deadline(system, RESUME_START - RESUME_ON + PLAY_SECONDS)
        system.module_lines.wait(MODULE_STARTED, RESUME_START * 3 + WAIT, count=started + 1)
        from_start = Stopwatch(system)
        wait_plays_station(system, from_on, "of the ON (%s)" % what)
        after_start, after_on = from_start.seconds(), from_on.seconds()
        check_one_play_by_menu_path(system, module_seen, strovel_seen, what)
        check_nothing_asked_while_starting(system, module_seen, "(%s)" % what)
        print("resume-late, %s: ON %g s and the module's start %g s after the power-up: the "
              "station played %.2f s after the ON, %.2f s after the module's start, once, by its "
              "menu path" % (what, RESUME_ON, RESUME_START, after_on, after_start), flush=True)


# The moments of the power-up and of the OFF after the power down (s), and
# whether the link is cut right after the power-up.
OffCase = collections.namedtuple("OffCase", "name up off_at cut")

OFF_CASES = [
    OffCase("OFF 0.2 s after the power down, up at 1 s", 1.0, 0.2, False),
    OffCase("OFF 0.2 s after the power down, up at 3 s", 3.0, 0.2, False),
    OffCase("up 1 s after the power down, OFF 0.1 s after the up", 1.0, 1.1, False),
    OffCase("OFF 0.2 s after the power down, up at 1 s, the link cut", 1.0, 0.2, True),
    OffCase("OFF 0.2 s after the power down, up at 3 s, the link cut", 3.0, 0.2, True),
    OffCase("up 1 s after the power down, the link cut, OFF 0.1 s after the up", 1.0, 1.1, True),
]
# How long after the power-up a cut link comes back (s).
CUT_SECONDS = 2


def zone_on_and_playing(system, stored):
    """The zone on (its ON brings the stored station back, or adds nothing
    to a station that plays) and the stored station playing; for a stream
    that is not stored (stored False) the module then reports another one as
    it starts, which the power-up asks for by its URL."""
    bus_event(system, KEY_ON)
    wait_plays_station(system, Deadline(system, PLAY_SECONDS), "of the ON before the case")
    wait_settled(system, "before the case")
    if stored:
        return
    seen = system.strovel_lines.count(STREAM_URL_SEEN + OTHER_URL)
    play_stream(system, TUNEIN)
    for register, text in ((STREAM_TITLE_REGISTER, OTHER_STREAM),
                           (STREAM_URL_REGISTER, OTHER_URL)):
        system.module_command("packet %d %d %s" % (LONG_WRITE, register, text.encode().hex(" ")))
    system.strovel_lines.wait(STREAM_URL_SEEN + OTHER_URL, WAIT, count=seen + 1)


def run_off_case(system, case):
    """The case's steps from the power down; returns the line counts as the
    OFF was sent."""
    began = time.monotonic()
    power_down(system)
    steps = [(case.off_at, "off"), (case.up, "up")]
    off_seen = None
    for moment, step in sorted(steps, key=lambda item: item[0]):
        # The case's moments are its own timing.
        time.sleep(max(0.0, began + moment - time.monotonic()))
        if step == "off":
            off_seen = (len(system.module_lines.lines), len(system.strovel_lines.lines))
            bus_event(system, KEY_OFF)
            continue
        inits = system.module_lines.count(INIT_WORD_SEEN)
        power_up(system)
        if case.cut:
            # Right after the power-up: once spirel has given the module its
            # init word.
            system.module_lines.wait(INIT_WORD_SEEN, WAIT, count=inits + 1)
            lose_link(system, lambda: stop_spirel(system))
            cut = time.monotonic()
    if case.cut:
        time.sleep(max(0.0, cut + CUT_SECONDS - time.monotonic()))
        link_back(system, lambda: restart_spirel(system))
    return off_seen


def stream_starts(lines):
    """The places in the module's lines where a stream started (its title
    reported as the current stream): the stored station or the other one."""
    return sorted(i for title in (STATION, OTHER_STREAM)
                  for i in holding(lines, ("TX", "reg 75", title)))


def check_nothing_played_after_off(system, off_seen, what, off_in_lines=True):
    """After the OFF sent when the lines were so many (or, off_in_lines
    False, with the zone off since before them): no stream asked for
    (registers 78 to 80), no walk or stream task started once strovel took
    the OFF, no stream started after the stop that follows it, and the
    module ends stopped."""
    wait_settled(system, "after the OFF (%s)" % what)
    module_seen, strovel_seen = off_seen
    module = module_lines_since(system, module_seen)
    strovel = strovel_lines_since(system, strovel_seen)
    asked = [line for line in module
             if "RX" in line and any(register in line for register in PLAY_REGISTERS)]
    assert not asked, "a stream was asked for after the OFF (%s): %s" % (what, asked[0])
    taken = holding(strovel, (ZONE_KEY_TAKEN % KEY_OFF,)) if off_in_lines else [0]
    assert taken, "strovel did not take the OFF (%s)" % what
    tasks = [line for line in strovel[taken[0]:]
             if TASK_STARTED in line and any(task in line for task in PLAY_TASKS)]
    assert not tasks, "strovel started a play after the OFF (%s): %s" % (what, tasks[0])
    stops = holding(module, STOP_RECEIVED) if off_in_lines else []
    after = stops[0] if stops else -1
    started = [module[i] for i in stream_starts(module) if i > after]
    assert not started, "a stream started after the OFF%s (%s): %s" % (
        "'s stop" if stops else "", what, started[0])
    state = module_play(system)
    assert state == STOPPED, "the module plays %r after the OFF (%s)" % (state, what)


def run_off_after_power(system, start, cases, kinds):
    """Every case of each kind, one after the other; the failures are told
    together at the end."""
    store_station(system)
    set_module_start(system, start)
    failed = []
    for stored in kinds:
        for case in cases:
            what = "%s, %s" % (case.name, "the stored station" if stored else "another stream")
            zone_on_and_playing(system, stored)
            module_seen = len(system.module_lines.lines)
            off_seen = run_off_case(system, case)
            try:
                check_nothing_played_after_off(system, off_seen, what)
                if start != 0:
                    check_nothing_asked_while_starting(system, module_seen, "(%s)" % what)
            except AssertionError as error:
                failed.append(str(error))
                print("off-after-power: FAILED: %s" % error, flush=True)
                continue
            print("off-after-power: %s: nothing asked after the OFF, the module stopped"
                  % what, flush=True)
    assert not failed, "%d of %d cases: %s" % (len(failed), len(cases) * len(kinds),
                                                "; ".join(failed))


# ---- random -------------------------------------------------------------------------

class ZoneWord:
    """What the zone's keys and the power left to come back: the zone's last
    word (on at first), and within a round the plays that could begin (an
    ON after an OFF, a power-up with the zone on), with the line counts as
    the last of them began and as the last OFF was sent."""

    def __init__(self, system):
        self.system = system
        self.on = True
        self.new_round()

    def new_round(self):
        self.triggers = 0
        self.last_trigger = self.last_off = None
        self.round_began = self.mark()

    def mark(self):
        return (len(self.system.module_lines.lines), len(self.system.strovel_lines.lines))

    def key(self, on):
        if on and not self.on:
            self.triggers += 1
            self.last_trigger = self.mark()
        if not on:
            self.last_off = self.mark()
        self.on = on

    def powered_up(self):
        if self.on:
            self.triggers += 1
            self.last_trigger = self.mark()


def random_pause(rng):
    """The pause before a step: at times none (keys back to back, which
    strovel may take in one pass), else a while."""
    return 0 if rng.random() < BACK_TO_BACK else rng.uniform(*RANDOM_PAUSE)


def random_round(system, rng, word, steps, number):
    """One round: the module's start drawn, then steps of ON, OFF, the power
    down or up again at random pauses, the power up at the end where it is
    down; checked once strovel has settled."""
    start = rng.choice(RANDOM_STARTS)
    set_module_start(system, start)
    word.new_round()
    names = []
    powered = True
    for step in [rng.choice(["on", "off", "power"]) for _ in range(steps)] + ["end"]:
        if step == "end" and powered:
            break
        pause = random_pause(rng)
        # The pauses are the sequence's own timing.
        time.sleep(pause)
        if step in ("power", "end"):
            names.append("+%.2f %s" % (pause, "down" if powered else "up"))
            if powered:
                power_down(system)
            else:
                word.powered_up()
                power_up(system)
            powered = not powered
        else:
            names.append("+%.2f %s" % (pause, step.upper()))
            word.key(step == "on")
            bus_event(system, KEY_ON if step == "on" else KEY_OFF)
    last = time.monotonic()
    what = "round %d (module started %s; %s)" % (
        number, "at once" if start == 0 else "after %g s" % start, ", ".join(names))
    if word.on:
        took = wait_plays_station(system, Deadline(system, start + PLAY_SECONDS),
                                  "of the last step, %s" % what)
        wait_settled(system, "once the station played, %s" % what)
        assert module_play(system) == PLAYS_STATION, "the module plays %r once strovel " \
            "settled, %s" % (module_play(system), what)
        module = module_lines_since(system, word.round_began[0])
        assert not holding(module, URL_ASKED), "the station was asked for by its URL, %s" % what
        starts = station_starts(module)
        assert starts <= word.triggers, "the station started %d times for %d ONs and power-ups, " \
            "%s" % (starts, word.triggers, what)
        if word.last_trigger is not None:
            again = station_starts(module_lines_since(system, word.last_trigger[0]))
            assert again <= 1, "the station started %d times since the last ON or power-up, %s" \
                % (again, what)
        told = "the station played %.2f s after the last step, started %d times in the round" % (
            took, starts)
    elif word.last_off is not None:
        check_nothing_played_after_off(system, word.last_off, what)
        told = "nothing played after the last OFF"
    else:
        # The zone stayed off through the round, its power cycles included.
        check_nothing_played_after_off(system, word.round_began, what, off_in_lines=False)
        told = "the zone off throughout, nothing played"
    print("random %s: %s (%.2f s from the last step to settled)" % (
        what, told, time.monotonic() - last), flush=True)


def run_random(system, seed, rounds, steps):
    print("random: seed %d (--seed %d repeats this run)" % (seed, seed), flush=True)
    rng = random.Random(seed)
    store_station(system)
    wait_settled(system, "once the station was stored")
    word = ZoneWord(system)
    for number in range(1, rounds + 1):
        random_round(system, rng, word, steps, number)


# ---- power-figures -----------------------------------------------------------------

def ms_after(line, start):
    """The milliseconds from the line start to the line, by strovel's
    clock (a time of day)."""
    return (strovel_seconds(line) - strovel_seconds(start)) % SECONDS_A_DAY * 1000


def figure_cycle(system, timeline):
    """One power-up with Harbour FM playing: {figure: ms after POWERED_UP,
    None where strovel did not log it}."""
    seen = len(system.strovel_lines.lines)
    module_seen = len(system.module_lines.lines)
    power_cycle(system)
    with system.module_lines.changed:
        started = system.module_lines.changed.wait_for(
            lambda: holding(system.module_lines.lines[module_seen:], STATION_STARTS), PLAY_SECONDS)
    assert started, "the station did not start within %d s of the power-up" % PLAY_SECONDS
    wait_settled(system, "once the station played after the power-up")
    lines = strovel_lines_since(system, seen)
    up = lines[holding(lines, (POWERED_UP,))[0]]
    lines = lines[lines.index(up):]
    figures = {}
    for name, parts in FIGURES:
        found = holding(lines, parts)
        figures[name] = ms_after(lines[found[0]], up) if found else None
    if timeline:
        for line in (line for line in lines if any(part in line for part in TIMELINE_PARTS)):
            print("  %5.0f ms  %s" % (ms_after(line, up), line.split(None, 2)[2]), flush=True)
    return figures


def figure_cycles(system, cycles, timeline, figures):
    """Harbour FM stored and playing, then cycles power-ups, whose figures
    go to figures."""
    store_station(system)
    wait_settled(system, "once the station was stored")
    for _ in range(cycles):
        figures.append(figure_cycle(system, timeline))
        print("power-figures: %s" % figure_text(figures[-1]), flush=True)


def figure_text(figures):
    return ", ".join("%s %s" % (name, "-" if figures[name] is None else "%.0f ms" % figures[name])
                     for name, _ in FIGURES)


def spread_ms(values):
    values = [value for value in values if value is not None]
    if not values:
        return "-"
    return "%.0f / %.0f / %.0f" % (min(values), statistics.median(values), max(values))


def run_power_figures(builds, runs, cycles, timeline):
    """runs power-ups on each build, the builds taken in turn, cycles
    power-ups on each system started; prints the table. Returns the exit
    status."""
    figures = {build: [] for build in builds}
    while any(len(taken) < runs for taken in figures.values()):
        for build in builds:
            count = min(cycles, runs - len(figures[build]))
            if count <= 0:
                continue
            print("power-figures: %d power-up%s on %s" % (count, "" if count == 1 else "s", build),
                  flush=True)
            status = run_test("test_power_return: power-figures", "strovel-power-figures-", build,
                              lambda system: figure_cycles(system, count, timeline,
                                                           figures[build]), STREAMS)
            if status:
                return status
    width = max(len(build) for build in builds)
    print("power-figures: ms after POWERED_UP, the module ready at once, %d power-ups on each "
          "build:" % runs, flush=True)
    print("  %-*s  %4s  %s" % (width, "build", "run", "  ".join("%16s" % name
                                                              for name, _ in FIGURES)))
    for build in builds:
        for number, taken in enumerate(figures[build], 1):
            print("  %-*s  %4d  %s" % (width, build, number, "  ".join(
                "%16s" % ("-" if taken[name] is None else "%.0f" % taken[name])
                for name, _ in FIGURES)))
    print("  min / median / max:")
    for build in builds:
        print("  %-*s        %s" % (width, build, "  ".join(
            "%16s" % spread_ms([taken[name] for taken in figures[build]]) for name, _ in FIGURES)),
            flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=["browse", "browse-late", "browse-never", "browse-past-lock",
                                        "resume-late", "off-after-power", "random",
                                        "power-figures"])
    parser.add_argument("--offsets", type=float, nargs="+",
                        help="browse: the radio row's moments after POWERED_UP (ms)")
    parser.add_argument("--start", type=float, help="the module's start after a power-up (s)")
    parser.add_argument("--cases", type=int, nargs="+",
                        help="off-after-power: the cases to run, by their place (from 1)")
    parser.add_argument("--kinds", nargs="+", choices=["stored", "url"], default=["stored", "url"],
                        help="off-after-power: the stored station, another stream, or both")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--rounds", type=int, default=RANDOM_ROUNDS)
    parser.add_argument("--steps", type=int, default=RANDOM_STEPS)
    parser.add_argument("--baseline", help="power-figures: the build to measure beside BUILD")
    parser.add_argument("--runs", type=int, default=FIGURE_RUNS,
                        help="power-figures: power-ups on each build")
    parser.add_argument("--cycles", type=int, default=FIGURE_CYCLES,
                        help="power-figures: power-ups on each system started")
    parser.add_argument("--timeline", action="store_true",
                        help="power-figures: strovel's task lines of each power-up")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.run == "power-figures":
        if args.runs < 1 or args.cycles < 1:
            parser.error("--runs and --cycles take a count of 1 or more")
        builds = [build] + ([os.path.abspath(args.baseline)] if args.baseline else [])
        return run_power_figures(builds, args.runs, args.cycles, args.timeline)
    name = "test_power_return: " + args.run
    env = {}
    if args.run in ("browse", "browse-late"):
        late = args.run == "browse-late"
        offsets = args.offsets or (LATE_OFFSETS_MS if late else OFFSETS_MS)
        start = args.start if args.start is not None else (LATE_START if late else 0)
        check = lambda system: run_browse(system, offsets, start)  # noqa: E731
    elif args.run == "browse-never":
        check = run_browse_never
        env = {"STROVEL_MACHINE_TIME_SCALE": str(NEVER_TIME_SCALE)}
    elif args.run == "browse-past-lock":
        check = run_browse_past_lock
        env = {"STROVEL_MACHINE_TIME_SCALE": str(PAST_LOCK_TIME_SCALE)}
    elif args.run == "resume-late":
        check = run_resume_late
    elif args.run == "off-after-power":
        start = args.start if args.start is not None else OFF_CASE_START
        cases = [OFF_CASES[n - 1] for n in args.cases or range(1, len(OFF_CASES) + 1)]
        kinds = [kind == "stored" for kind in args.kinds]
        check = lambda system: run_off_after_power(system, start, cases, kinds)  # noqa: E731
    else:
        seed = args.seed if args.seed is not None else RANDOM_SEED
        check = lambda system: run_random(system, seed, args.rounds, args.steps)  # noqa: E731
    return run_test(name, "strovel-power-return-", build, check, STREAMS, strovel_env=env)


if __name__ == "__main__":
    sys.exit(main())
