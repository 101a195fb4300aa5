#!/usr/bin/env python3
"""Answers of the module that reach strovel late or never, on the whole
system of sim/system/systemsim.py. The module answers in the order it is
asked, without request ids: an answer lost on the link, or one that comes
after a power cycle, must neither hold strovel up nor be taken for the
answer to a later request. A keypad plays Harbour FM, which strovel stores
for a restore (the module's stand-in reports it as "play 7001"); the
stand-in's control port loses or holds an answer on the link (lose, hold).

  off-0, off-10, off-20
           Harbour FM playing, the zone on; the module takes 1 s to start
           after a power-up. The zone's OFF, and that many ms later the
           board's power goes (strovel and spirel), up 1 s later; MENU at
           once, the radio row 3 s after the power-up: nothing but its
           Device Status is asked of the module before it reports it
           started (the stand-in's "starting, not answered" never shows),
           and the radio list's rows come within 4 s of the module's start.
           3 trials (--trials N; --offsets MS ... for other moments).
  held-status
           the same, made certain: the answer to the status read that
           follows the OFF's stop is held on the link; the power goes to
           strovel first, the held answer reaches strovel's socket through
           spirel, then the power goes to spirel, and both are powered up
           1 s later: strovel reads the "started" status of the module
           before the power cycle after its POWERED_UP, before the
           restarted module says anything.
  lost-status
           Harbour FM playing; the answer to the status read that follows
           the OFF's stop is lost on the link; MENU on one keypad 0.2 s and
           on another 0.5 s after the OFF, the zone's ON 1 s after it: the
           first keypad's menu shows its rows within 3 s of its MENU, the
           second is answered within 3 s as well (the menu, or "In Use"
           while the first browses), and the station plays within 3 s of
           the ON.
  lost-refresh
           Harbour FM stored, the zone off, then ON; the link lost 0.05 s
           after strovel took the ON and back 1.5 s later, with the
           module's answer to the first Refresh View after the return lost
           on the link: MENU pressed 0.5 s after the return draws the menu
           within 0.5 s of the key and its rows within 3 s, and the station
           plays within 3 s of the return.

--no-fault runs held-status and lost-* with nothing held or lost on the
link (held-status: the power goes once strovel has the OFF's answer): the
case's own steps and timing, which today's strovel passes.

Each run prints its figures. Each bound counts the time that a loaded
machine did not stretch (processor_wait.py): it is far above what a sound
strovel takes, and far below the 20 s time-outs that today's waits end on.

Usage: test_lost_answers.py BUILD off-0|off-10|off-20|held-status|lost-status|lost-refresh
       [--trials N] [--offsets MS ...] [--no-fault]
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (KEY_MENU, KEYPAD, KEYPAD_PAGE_ROWS, LIST_SCREEN_SHOWN,  # noqa: E402
                       MENU_SCREEN, MODULE_PORT, POWER_SIGNALS, TOP_MENU_RADIO_ROW, WAIT,
                       choose_row, port_field, request_list_page, run_test, shown_text,
                       tcp_sockets, wait_for, wait_keypad_quiet)
from keypad.screen import MENU  # noqa: E402
from processor_wait import Deadline, Stopwatch  # noqa: E402
from test_keypad_sessions import (KEY_OK, KEYPADS, Keypads, fetch_rows, key,  # noqa: E402
                                  shows_top_menu)
from test_pending_endings import link_back, restart_spirel  # noqa: E402
from test_power_browse import spirel_waits_for_power  # noqa: E402
from test_power_return import (ERROR_SCREEN, MODULE_STARTED, RADIO_FIRST_ROW,  # noqa: E402
                               error_screens, set_module_start,
                               wait_bus, zone_on_and_playing)
from test_restore_outage import (PLAYS_STATION, power_up, store_station,  # noqa: E402
                                 wait_settled)
from test_restore_outage import STREAMS as RESTORE_STREAMS  # noqa: E402
from test_running import KEY_OFF, KEY_ON, STOP_KEY, bus_event, module_play, stop_module  # noqa: E402
from test_zone_return import lose_link_after_on, strovel_seconds  # noqa: E402

# The module takes this long to start after a power-up; the power stays
# down this long; the radio row is chosen this long after the power-up; its
# list's rows come within this long of the module's start (s).
MODULE_START = 1
DOWN_SECONDS = 1
RADIO_AFTER_POWER_UP = 3
LIST_AFTER_START = 4
OFF_TRIALS = 3
# held-status: how long the link holds the status answer (s): strovel is
# powered down well before it goes on.
HOLD_SECONDS = 2
# lost-status: MENU on each keypad this long after the OFF, the zone's ON
# this long after it, and the bounds from each MENU to its answer and from
# the ON to the station playing (s).
MENU_AFTER_OFF = {KEYPADS[0]: 0.2, KEYPADS[1]: 0.5}
ON_AFTER_OFF = 1
MENU_ROWS_SECONDS = 3
PLAY_SECONDS = 3
# lost-refresh: the link back this long after it was lost (0.05 s after
# strovel took the ON), MENU this long after its return, and the bounds from
# MENU to the menu and from the return to the station playing (s).
LINK_DOWN_SECONDS = 1.5
MENU_AFTER_RETURN = 0.5
RETURN_MENU_SECONDS = 0.5
RETURN_PLAY_SECONDS = 3
REFRESH_VIEW = 0x1F
# What the stand-in logs as its link loses or holds an answer, and as a
# held answer goes on.
STATUS_REGISTER = 17
STATUS_LOST = "answer to read of reg %d lost on the link" % STATUS_REGISTER
STATUS_HELD = "answer to read of reg %d held on the link" % STATUS_REGISTER
HELD_GONE_ON = "(held "
REFRESH_LOST = "answer to key %02x lost on the link" % REFRESH_VIEW
STATUS_READ_RECEIVED = ("RX", "FR reg %d " % STATUS_REGISTER)
COMMAND_DONE = "module 0: OK"
# What strovel logs: its power signals, the module's "started" status and
# the end of its wait for the module's start.
POWERED_DOWN, POWERED_UP = "streamerMain: POWERED_DOWN", "streamerMain: POWERED_UP"
STARTED_STATUS = "Device Status: (0x)[ 21 00 ]"
OFF_DONE = "===== TASK DONE   [0:0:115]  SendControl"
READY_WAIT_DONE = ("===== TASK DONE ", " WaitForModuleReady")
# strovel sends the module a packet; the stand-in receives one, powers up
# (spirel's init word), and leaves a packet unanswered while it starts.
STROVEL_SENDS = "BcIO  --> "
MODULE_LINE = "module 0: "
MODULE_RECEIVES = MODULE_LINE + "RX "
MODULE_POWERED_UP = "module 0: powered up"
NOT_ANSWERED_STARTING = "module 0: starting, not answered"
# strovel's debug streams: the system test's, with the packets it sends.
STREAMS = RESTORE_STREAMS.replace("=s", ",cbctx=s")
# A strovel connection that spirel has written to and strovel has not read.
ESTABLISHED = "01"
LOADING_TITLE = "Loading..."
# MENU draws the list that plays, or played; MENU on it the top menu.
TOP_MENU_KEYS = 3
IN_USE_TITLE = "In Use"
# How often the goals of a case are looked at (s).
GOAL_POLL = 0.05


def module_command(system, line):
    answered = system.module_lines.count(COMMAND_DONE)
    system.module_command(line)
    system.module_lines.wait(COMMAND_DONE, WAIT, count=answered + 1)


def signal_program(program, state):
    """The board's power signal for the state ("off", "on") to one program."""
    number, _ = POWER_SIGNALS[state]
    os.kill(program.pid, number)


def unread_module_bytes():
    """Bytes spirel has sent strovel on the module link that strovel has not
    read yet (the receive queue of its connection to the module port)."""
    remote = port_field(MODULE_PORT)
    return sum(int(fields[4].split(":")[1], 16) for fields in tcp_sockets()
               if fields[2].endswith(remote) and fields[3] == ESTABLISHED)


def lines_since(lines, seen):
    with lines.changed:
        return lines.lines[seen:]


# ---- the power cycle after the OFF ----------------------------------------------------


def off_then_power_cycle(system, offset_ms):
    """The zone's OFF and, offset_ms later, the power down for strovel and
    spirel, up DOWN_SECONDS later: the moment of the POWERED_UP."""
    downs = system.strovel_lines.count(POWERED_DOWN)
    bus_event(system, KEY_OFF)
    # The OFF's lead on the power-down is the case's own timing.
    time.sleep(offset_ms / 1000)
    system.power(["off"])
    down = time.monotonic()
    system.strovel_lines.wait(POWERED_DOWN, WAIT, count=downs + 1)
    wait_for(lambda: spirel_waits_for_power(system), WAIT, "spirel to power down")
    # The board's own time without power.
    time.sleep(max(0.0, down + DOWN_SECONDS - time.monotonic()))
    power_up(system)
    return time.monotonic()


def held_status_then_power_cycle(system, faulty):
    """The zone's OFF with the answer to the status read after its stop held
    on the link (with faulty false, strovel has the answer, and its OFF is
    done); strovel powered down, the held answer through spirel to
    strovel's socket, then spirel powered down; both up DOWN_SECONDS later:
    the moment of the POWERED_UP."""
    held = system.module_lines.count(STATUS_HELD)
    gone_on = system.module_lines.count(HELD_GONE_ON)
    done = system.strovel_lines.count(OFF_DONE)
    if faulty:
        module_command(system, "hold read %d %g" % (STATUS_REGISTER, HOLD_SECONDS))
    bus_event(system, KEY_OFF)
    if faulty:
        system.module_lines.wait(STATUS_HELD, WAIT, count=held + 1)
    else:
        system.strovel_lines.wait(OFF_DONE, WAIT, count=done + 1)
    downs = system.strovel_lines.count(POWERED_DOWN)
    signal_program(system.strovel, "off")
    system.strovel_lines.wait(POWERED_DOWN, WAIT, count=downs + 1)
    if faulty:
        assert system.module_lines.count(HELD_GONE_ON) == gone_on, "setup: the held status " \
            "answer went on before strovel powered down (it is held %g s)" % HOLD_SECONDS
        system.module_lines.wait(HELD_GONE_ON, HOLD_SECONDS * 3 + WAIT, count=gone_on + 1)
        wait_for(lambda: unread_module_bytes() > 0, WAIT, "spirel to hand strovel the held answer")
    signal_program(system.spirel, "off")
    down = time.monotonic()
    wait_for(lambda: spirel_waits_for_power(system), WAIT, "spirel to power down")
    # The board's own time without power.
    time.sleep(max(0.0, down + DOWN_SECONDS - time.monotonic()))
    power_up(system)
    return time.monotonic()


def stale_status_text(system, strovel_seen):
    """What strovel made of the module's start after its POWERED_UP: when
    it first read a "started" status and when its wait for the start ended
    (s after POWERED_UP, by its clock)."""
    lines = lines_since(system.strovel_lines, strovel_seen)
    up = next((line for line in lines if POWERED_UP in line), None)
    if up is None:
        return "no POWERED_UP"
    after = lines[lines.index(up):]
    told = []
    for what, parts in (("a started status read", (STARTED_STATUS,)),
                        ("WaitForModuleReady ended", READY_WAIT_DONE)):
        line = next((line for line in after if all(part in line for part in parts)), None)
        told.append("%s %s" % (what, "%.2f s after POWERED_UP" % (
            strovel_seconds(line) - strovel_seconds(up)) if line else "never"))
    return ", ".join(told)


def choose_radio_row(system, deadline):
    """The keypad chooses the radio row and fetches the first page once the
    list's screen shows: the seconds by the deadline's stopwatch at which
    its first row came. An error screen fails at once."""
    lines = system.bus_lines
    screens = lines.count(LIST_SCREEN_SHOWN)
    rows = lines.count(shown_text(RADIO_FIRST_ROW))
    errors = error_screens(system)
    choose_row(system, TOP_MENU_RADIO_ROW)
    for what, done in (("the radio list's screen", lambda: lines.count(LIST_SCREEN_SHOWN) > screens),
                       ("its first row", lambda: lines.count(shown_text(RADIO_FIRST_ROW)) > rows)):
        # Generous beyond the bound, which the deadline judges.
        wait_bus(system, what, lambda: done() or error_screens(system) > errors,
                 deadline.limit * 3)
        assert error_screens(system) == errors, "the error screen (%s) showed instead of %s" % (
            " / ".join(ERROR_SCREEN), what)
        if what != "its first row":
            request_list_page(system, MENU_SCREEN, KEYPAD_PAGE_ROWS)
    return deadline.seconds()


def asked_after_power_up(system, module_seen, strovel_seen):
    """What strovel asked of the starting module since its POWERED_UP,
    beyond its Device Status (since that many module and strovel lines,
    the power-up among them), and how many of strovel's packets from before
    its power-down spirel handed the module only after the power-up. The
    module gets strovel's packets in the order sent: the first so many it
    gets after the power-up's init word are those that strovel sent before
    it powered down, which it cannot take back."""
    module = lines_since(system.module_lines, module_seen)
    strovel = lines_since(system.strovel_lines, strovel_seen)
    powered_up = next(i for i, line in enumerate(module) if MODULE_POWERED_UP in line)
    down = next(i for i, line in enumerate(strovel) if POWERED_DOWN in line)
    sent_before = sum(1 for line in strovel[:down] if STROVEL_SENDS in line)
    received_before = sum(1 for line in module[:powered_up] if MODULE_RECEIVES in line)
    late = sent_before - received_before
    # The first packet after the power-up is its init word, spirel's own.
    after = [i for i, line in enumerate(module) if i > powered_up and MODULE_RECEIVES in line][1:]
    asked = [module[i] for i in after[late:]
             if NOT_ANSWERED_STARTING in next_module_line(module, i)]
    return asked, late


def next_module_line(lines, i):
    """The module's own line after line i: spirel's lines may come between."""
    return next((line for line in lines[i + 1:] if line.startswith(MODULE_LINE)), "")


def to_top_menu(system, keypads, shown):
    """Until the keypad, whose MENU was pressed when it had been shown so
    many screens, shows the top menu: MENU again while MENU drew the list
    that played before the power-up."""
    for _ in range(TOP_MENU_KEYS):
        assert keypads.wait(lambda: keypads.shown[KEYPAD] > shown and keypads.drawn(KEYPAD),
                            WAIT), "MENU drew no screen (the keypad shows %r)" \
            % keypads.title(KEYPAD)
        wait_keypad_quiet(system)
        if shows_top_menu(keypads, KEYPAD):
            return
        shown = keypads.shown[KEYPAD]
        key(system, KEYPAD, KEY_MENU)
    raise AssertionError("%d MENUs did not bring the keypad to the top menu (it shows %r)" % (
        TOP_MENU_KEYS, keypads.title(KEYPAD)))


def after_power_up(system, keypads, powered_up, started, module_seen, strovel_seen, what):
    """MENU at once; once the module has started (started: the starts seen
    before the power-up), nothing but its status asked of it meanwhile;
    the radio row RADIO_AFTER_POWER_UP s after the power-up, its rows
    within LIST_AFTER_START s of the module's start. Returns the module's
    start after the POWERED_UP and the rows' time after the start."""
    shown = keypads.shown[KEYPAD]
    key(system, KEYPAD, KEY_MENU)
    system.module_lines.wait(MODULE_STARTED, MODULE_START * 3 + WAIT, count=started + 1)
    deadline = Deadline(system, LIST_AFTER_START)
    start = time.monotonic() - powered_up
    asked, late = asked_after_power_up(system, module_seen, strovel_seen)
    assert not asked, "%s: strovel asked the starting module more than its status: %s (%s)" % (
        what, asked[0].split(": ", 1)[-1], stale_status_text(system, strovel_seen))
    to_top_menu(system, keypads, shown)
    # The radio row's moment is the case's own timing.
    time.sleep(max(0.0, powered_up + RADIO_AFTER_POWER_UP - time.monotonic()))
    rows = choose_radio_row(system, deadline)
    assert rows < LIST_AFTER_START, "%s: the radio list's rows came %.2f s after the module's " \
        "start, not within %g s (%.2f s waiting for a processor not counted; %s)" % (
            what, rows, LIST_AFTER_START, deadline.load(), stale_status_text(system, strovel_seen))
    wait_keypad_quiet(system)
    return start, rows, late


def power_trial(system, keypads, what, cycle):
    """Harbour FM playing and the zone on; cycle() turns the zone off and
    cycles the power, returning the moment of the POWERED_UP; then
    after_power_up's checks. Prints the trial's figures."""
    zone_on_and_playing(system, True)
    module_seen = len(system.module_lines.lines)
    strovel_seen = len(system.strovel_lines.lines)
    started = system.module_lines.count(MODULE_STARTED)
    powered_up = cycle()
    start, rows, late = after_power_up(system, keypads, powered_up, started, module_seen,
                                       strovel_seen, what)
    print("%s: nothing asked of the starting module (%d packets sent before the power-down "
          "reached it after the power-up); it said it started %.2f s after POWERED_UP, the radio "
          "list's rows came %.2f s after its start (%s)" % (
              what, late, start, rows, stale_status_text(system, strovel_seen)), flush=True)


def run_off_before_power(system, offsets_ms, trials):
    keypads = Keypads(system)
    store_station(system)
    set_module_start(system, MODULE_START)
    for offset in offsets_ms:
        for trial in range(1, trials + 1):
            what = "OFF %g ms before the power-down, trial %d" % (offset, trial)
            power_trial(system, keypads, what, lambda: off_then_power_cycle(system, offset))


def run_held_status(system, trials, faulty):
    keypads = Keypads(system)
    store_station(system)
    set_module_start(system, MODULE_START)
    for trial in range(1, trials + 1):
        what = "the status answer held past the power-up, trial %d" % trial
        power_trial(system, keypads, what, lambda: held_status_then_power_cycle(system, faulty))


# ---- lost answers ------------------------------------------------------------------------


class Goal:
    """What must come within a deadline: met() holds; state() tells what
    there is instead."""

    def __init__(self, what, deadline, met, state):
        self.what, self.deadline, self.met, self.state = what, deadline, met, state


def meet_in_time(goals, steps, took, until=None):
    """Polls until each goal is met, within its deadline, or until that
    clock value, calling each step before each look: took gets the seconds
    each goal took by its deadline's stopwatch. An AssertionError names the
    first goal whose deadline passed."""
    while len(took) < len(goals) or until is not None:
        for step in steps:
            step()
        for goal in goals:
            if goal.what in took:
                continue
            if goal.met():
                took[goal.what] = goal.deadline.seconds()
            elif goal.deadline.left() <= 0:
                raise AssertionError("%s: not within %g s (%s; %.2f s waiting for a processor not "
                                     "counted)" % (goal.what, goal.deadline.limit, goal.state(),
                                                   goal.deadline.load()))
        pause = GOAL_POLL if until is None else min(GOAL_POLL, until - time.monotonic())
        if pause <= 0:
            return
        time.sleep(pause)


def run_timed(began, moments, goals, steps):
    """Each of the moments' acts (s after began, in order), the goals
    watched meanwhile and then until each is met: the seconds each took."""
    took = {}
    for moment, act in moments:
        meet_in_time(goals, steps, took, until=began + moment)
        act()
    meet_in_time(goals, steps, took)
    return took


def menu_answered(keypads, keypad, shown):
    """Whether the keypad has been switched to a screen since it had been
    shown so many, and the screen is drawn: a list with its title (not
    that of a list still loading), or the screen that says another keypad
    browses."""
    if keypads.shown[keypad] <= shown or not keypads.drawn(keypad):
        return False
    return keypads.title(keypad) not in ("", LOADING_TITLE)


def menu_rows_goal(system, keypads, keypad, shown, what):
    """MENU's answer on the keypad with its rows (or "In Use"), within
    MENU_ROWS_SECONDS of now; and a step that fetches the rows as soon as
    the menu shows, as a keypad does."""
    fetched = []

    def fetch():
        if not fetched and menu_answered(keypads, keypad, shown) \
                and keypads.title(keypad) != IN_USE_TITLE:
            fetch_rows(system, keypad, wait_size=False)
            fetched.append(True)

    def met():
        if not menu_answered(keypads, keypad, shown):
            return False
        return keypads.title(keypad) == IN_USE_TITLE or \
            keypads.screens[keypad].current == MENU and any(keypads.menu_rows(keypad))

    def state():
        return "keypad %d:%d:%d shows %r with rows %r" % (
            keypad + (keypads.title(keypad), keypads.menu_rows(keypad)))
    return Goal(what, Deadline(system, MENU_ROWS_SECONDS), met, state), fetch


def station_goal(system, seconds, what):
    return Goal(what, Deadline(system, seconds), lambda: module_play(system) == PLAYS_STATION,
                lambda: "the module plays %r" % module_play(system))


def check_lost_after(system, seen, lost, after, what):
    """The stand-in's link lost an answer since that many module lines,
    that of the first of its kind after the packet of the parts after."""
    assert system.module_lines.count(lost) > 0, "setup: no %s" % lost
    module = lines_since(system.module_lines, seen)
    first = next((i for i, line in enumerate(module) if all(part in line for part in after)), None)
    gone = next(i for i, line in enumerate(module) if lost in line)
    assert first is not None and first < gone, "setup: the %s was not the one after %s" % (
        lost, what)


def run_lost_status(system, _trials, faulty):
    keypads = Keypads(system)
    store_station(system)
    # The second keypad's first key creates its UI in strovel.
    key(system, KEYPADS[1], KEY_OK)
    wait_settled(system, "with both keypads known")
    seen = len(system.module_lines.lines)
    if faulty:
        module_command(system, "lose read %d" % STATUS_REGISTER)
    shown = {keypad: keypads.shown[keypad] for keypad in KEYPADS}
    goals, steps = [], []

    def menu(keypad, moment):
        key(system, keypad, KEY_MENU)
        goal, fetch = menu_rows_goal(system, keypads, keypad, shown[keypad],
                                     "MENU %g s after the OFF" % moment)
        goals.append(goal)
        steps.append(fetch)

    def zone_on():
        bus_event(system, KEY_ON)
        goals.append(station_goal(system, PLAY_SECONDS, "the station after the ON %g s after the "
                                  "OFF" % ON_AFTER_OFF))
    # The keys' moments after the OFF are the case's own timing.
    moments = sorted([(moment, lambda keypad=keypad, moment=moment: menu(keypad, moment))
                      for keypad, moment in MENU_AFTER_OFF.items()] + [(ON_AFTER_OFF, zone_on)],
                     key=lambda moment: moment[0])
    began = time.monotonic()
    bus_event(system, KEY_OFF)
    took = run_timed(began, moments, goals, steps)
    if faulty:
        check_lost_after(system, seen, STATUS_LOST, ("RX", STOP_KEY), "the OFF's stop")
    print("lost-status: the status answer after the OFF's stop %s: %s" % (
        "lost on the link" if faulty else "not lost", "; ".join(
        "%s in %.2f s" % (goal.what, took[goal.what]) for goal in goals)) +
        " (MENU answered with %s)" % " and ".join(repr(keypads.title(keypad))
                                                 for keypad in KEYPADS), flush=True)


def run_lost_refresh(system, _trials, faulty):
    keypads = Keypads(system)
    store_station(system)
    stop_module(system)
    wait_settled(system, "with the zone off")
    lose_link_after_on(system, LINK_DOWN_SECONDS)
    seen = len(system.module_lines.lines)
    if faulty:
        module_command(system, "lose key %02x" % REFRESH_VIEW)
    link_back(system, lambda: restart_spirel(system))
    returned = time.monotonic()
    station = station_goal(system, RETURN_PLAY_SECONDS, "the station after the link's return")
    took = {}
    # MENU's moment after the return is the case's own timing.
    meet_in_time([station], [], took, until=returned + MENU_AFTER_RETURN)
    shown = keypads.shown[KEYPAD]
    stopwatch = Stopwatch(system)
    key(system, KEYPAD, KEY_MENU)
    rows, fetch = menu_rows_goal(system, keypads, KEYPAD, shown, "MENU's rows")
    drawn = keypads.wait(lambda: menu_answered(keypads, KEYPAD, shown), RETURN_MENU_SECONDS * 3)
    menu = stopwatch.seconds()
    if faulty:
        check_lost_after(system, seen, REFRESH_LOST, STATUS_READ_RECEIVED, "the link's return")
    assert drawn and menu < RETURN_MENU_SECONDS, "MENU %g s after the link's return drew %s, " \
        "not the menu within %g s of the key (%.2f s waiting for a processor not counted)" % (
            MENU_AFTER_RETURN, "%r in %.2f s" % (keypads.title(KEYPAD), menu) if drawn else
            "nothing", RETURN_MENU_SECONDS, stopwatch.load())
    meet_in_time([station, rows], [fetch], took)
    wait_settled(system, "once the station played")
    assert module_play(system) == PLAYS_STATION, "the module plays %r once strovel settled" \
        % module_play(system)
    print("lost-refresh: the answer to the Refresh View after the link's return %s; MENU %g s "
          "after the return drew %r in %.2f s, its rows %.2f s after the key; the station "
          "played %.2f s after the return" % (
              "lost on the link" if faulty else "not lost", MENU_AFTER_RETURN,
              keypads.title(KEYPAD), menu, took[rows.what], took[station.what]), flush=True)


OFF_RUNS = {"off-0": 0, "off-10": 10, "off-20": 20}
RUNS = {"held-status": (run_held_status, 1), "lost-status": (run_lost_status, 1),
        "lost-refresh": (run_lost_refresh, 1)}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=sorted(OFF_RUNS) + sorted(RUNS))
    parser.add_argument("--trials", type=int, help="trials of each case")
    parser.add_argument("--offsets", type=float, nargs="+",
                        help="off-*: the OFF's moments before the power-down (ms)")
    parser.add_argument("--no-fault", action="store_true",
                        help="held-status, lost-*: nothing held or lost on the link")
    args = parser.parse_args()
    if args.run in OFF_RUNS:
        offsets = args.offsets or [OFF_RUNS[args.run]]
        trials = args.trials or OFF_TRIALS
        check = lambda system: run_off_before_power(system, offsets, trials)  # noqa: E731
    else:
        run, trials = RUNS[args.run]
        trials = args.trials or trials
        check = lambda system: run(system, trials, not args.no_fault)  # noqa: E731
    return run_test("test_lost_answers: " + args.run, "strovel-lost-answers-",
                    os.path.abspath(args.build), check, STREAMS)


if __name__ == "__main__":
    sys.exit(main())
