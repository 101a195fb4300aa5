#!/usr/bin/env python3
"""A keypad's keys while a restore brings a TuneIn station back by its URL,
on the whole system of sim/system/systemsim.py. A keypad plays Harbour FM,
which strovel stores for a restore (its menu path ends at its play id,
7001); the record is then changed by QIO as the case says, the zone goes
off (the module stops) and the restore follows.

  record   the record's menu path and play id emptied, as a station found
           by search is stored: the zone's ON restores the station by its
           URL, and the module's play report then stores no menu path that
           leads to a folder: the path is empty, or a restore walks it to a
           station.
  keys     the record's menu path written to that of TuneIn's first row,
           the folder Local Radio, its play id emptied; the keypad's MENU
           and TuneIn: the walk fails on the folder and the restore goes on
           by the URL; while it runs, the keypad's Back 0.05, 0.2, 0.35 and
           0.5 s (--back [S ...]) or MENU 0.2 and 0.5 s (--menu [S ...]) after
           the walk failed; once the keypad has been sent a screen it
           chooses a row and fetches its rows, then MENU and TuneIn again:
           each time strovel, busmerl, spirel and authrel run on, strovel
           reports no broken check, TuneIn's rows come to the keypad, and
           the play report stores no menu path that leads to a folder.

Usage: test_restore_keys.py BUILD record|keys [--back [S ...]] [--menu [S ...]]
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (ANSWER_PATH, KEY_BACK, KEY_MENU, KEYPAD, KEYPAD_PAGE_ROWS,  # noqa: E402
                       LIST_KEYPAD, LIST_SIZE, MENU_SCREEN, STROVEL, TOP_MENU_TUNEIN_ROW, WAIT,
                       ask_list_window, choose_row, qc, run_test)
from program_health import check_programs  # noqa: E402
from test_pending_endings import list_tunein, open_menu  # noqa: E402
from test_restore_outage import STREAMS, SYSTEM_STATE, RESTORE_STATES, store_station  # noqa: E402
from test_running import (KEY_ON, TUNEIN_RESTORE_BREADCRUMB, bus_event, module_play,  # noqa: E402
                          qio_read, stop_module)

# The TuneIn record's play id, beside its menu path.
TUNEIN_RESTORE_PLAY_ID = "6.3.7.12.12.4"
# The menu path of TuneIn's first row, the folder Local Radio: TuneIn's
# provider mode, its top menu row, and the play id of the folder.
FOLDER_PATH = "a]b85:pid=tunein-1"
# strovel's line as the walk finds the folder where it looks for a station.
WALK_FAILED = "Local Radio is not a playable item!"
BACK_MOMENTS = [0.05, 0.2, 0.35, 0.5]
MENU_MOMENTS = [0.2, 0.5]
KEY_NAMES = {KEY_BACK: "Back", KEY_MENU: "MENU"}
# The row the keypad chooses in the list it is sent after its key: the
# sixth, beyond the few of a service's first list.
CHOSEN_ROW = 5
# strovel's answer to the keypad's reading of its list's size.
LIST_SIZE_ANSWER = "<- %s" % qc.path_text(LIST_SIZE)
# The module's report five seconds into a stream, on which strovel stores
# what plays for a restore, and strovel's line as it has stored it.
PLAY_REPORT = '<update id="play"><value id="timep">5</value></update>'
RECORD_STORED = "Streamer::saveServiceRestore(StreamerRestoreObject&) "
# What the module plays: a stream asked for by its URL has no row.
PLAYS_BY_URL = "play -"
PLAYS_NOTHING = "empty -"
# The module's control port: its state's line on the view it shows, and
# the end of each answer.
MODULE_SHOWS = "module 0: showing "
MODULE_ANSWERED = "module 0: OK"
NOW_PLAYING_ROW = 0
TASK_PROC_STATE = "6.6.4.0.0.1.115.1"
SETTLED_SECONDS = 1.0


def checked(system, what, wait):
    """wait(), which answers a true value once what it waits for has come or
    None while it has not, polled until WAIT has passed; the programs are
    checked throughout, so that a program's end fails at once and by name."""
    end = time.monotonic() + WAIT
    while True:
        check_programs(system, what)
        try:
            value = wait()
        except AssertionError:
            # A program that ended meanwhile (QIO unanswered) is the fault.
            check_programs(system, what)
            raise
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("%s: nothing came within %d s" % (what, WAIT))
        time.sleep(0.05)


def lines_since(lines, seen, text):
    with lines.changed:
        return sum(1 for line in lines.lines[seen:] if text in line)


def settled(system):
    return qio_read(system, TASK_PROC_STATE) == "idle" and \
        qio_read(system, SYSTEM_STATE) not in RESTORE_STATES


def wait_settled(system, what):
    """Until the task processor is idle and no restore runs, SETTLED_SECONDS
    on end."""
    calm_since = [None]

    def calm():
        if not settled(system):
            calm_since[0] = None
            return False
        calm_since[0] = calm_since[0] or time.monotonic()
        return time.monotonic() - calm_since[0] >= SETTLED_SECONDS
    checked(system, "strovel settling %s" % what, calm)


def write_record(system, path, play_id):
    """The TuneIn record's menu path and play id, written by QIO with the
    zone off, so that no play report stores what plays over them."""
    if module_play(system) != PLAYS_NOTHING:
        stop_module(system)
    for leaf, value in ((TUNEIN_RESTORE_BREADCRUMB, path), (TUNEIN_RESTORE_PLAY_ID, play_id)):
        system.qio_command("W %s %s" % (leaf, value))
        checked(system, "the write of %s" % leaf, lambda: qio_read(system, leaf) == value)


def restored_by_url(system, what):
    checked(system, "the station restored by its URL %s" % what,
            lambda: module_play(system) == PLAYS_BY_URL)
    wait_settled(system, "once the station played %s" % what)


def module_shows(system):
    """The view the module shows, from its control-port state."""
    lines = system.module_lines
    answers = lines.count(MODULE_ANSWERED)
    system.module_command("state")
    lines.wait(MODULE_ANSWERED, WAIT, count=answers + 1)
    with lines.changed:
        shown = [line for line in lines.lines if MODULE_SHOWS in line]
    return shown[-1].split(MODULE_SHOWS, 1)[1].strip()


def show_now_playing(system):
    """The keypad's MENU and Now Playing: the module shows its play view,
    on which it reports the play time of what plays."""
    open_menu(system)
    choose_row(system, NOW_PLAYING_ROW)
    checked(system, "the module's play view", lambda: module_shows(system) == "play")


def check_stored_path(system, what):
    """The module's play report stores the TuneIn record; its menu path is
    empty, or a restore walks it to a station (a path to a folder fails,
    and the station comes back by its URL once more). The module reports
    the play time on its play view only."""
    if module_shows(system) != "play":
        show_now_playing(system)
    seen = len(system.strovel_lines.lines)
    system.module_command("view " + PLAY_REPORT)
    checked(system, "the record stored on the play report %s" % what,
            lambda: lines_since(system.strovel_lines, seen, RECORD_STORED))
    path = qio_read(system, TUNEIN_RESTORE_BREADCRUMB)
    if not path:
        return "no menu path stored"
    stop_module(system)
    bus_event(system, KEY_ON)
    checked(system, "the restore of the stored path %r" % path,
            lambda: module_play(system) not in (PLAYS_NOTHING,))
    wait_settled(system, "after the restore of the stored path %r" % path)
    plays = module_play(system)
    assert plays not in (PLAYS_BY_URL, PLAYS_NOTHING), \
        "%s: the stored menu path %r does not lead to a station: the restore plays %r" % (
            what, path, plays)
    return "the stored menu path %r walks to %s" % (path, plays)


def run_record(system):
    store_station(system)
    write_record(system, "", "")
    bus_event(system, KEY_ON)
    restored_by_url(system, "on the zone's ON")
    print("record: the station restored by its URL; %s"
          % check_stored_path(system, "after a restore by URL"), flush=True)


def keypad_screens(system):
    """The screens the keypad was switched to so far."""
    to_keypad = "%s <- %s" % (qc.address_text(KEYPAD), qc.address_text(STROVEL))
    with system.bus_lines.changed:
        return sum(1 for line in system.bus_lines.lines
                   if to_keypad in line and "event 230 (" in line)


def fetch_rows(system, what):
    """What the keypad does to fetch the rows of the list it shows: names
    itself as the browsing keypad, reads the list's size and, once it is
    answered, asks for the first page."""
    answers = system.bus_lines.count(LIST_SIZE_ANSWER)
    keypad = (KEYPAD[2], KEYPAD[1], KEYPAD[0], 0)
    system.send(KEYPAD, STROVEL, qc.SET, qc.set_body(LIST_KEYPAD, ANSWER_PATH, bytes(keypad)))
    system.send(KEYPAD, STROVEL, qc.GET, qc.get_body(LIST_SIZE, ANSWER_PATH))
    checked(system, "the size of the keypad's list " + what,
            lambda: system.bus_lines.count(LIST_SIZE_ANSWER) > answers)
    ask_list_window(system, MENU_SCREEN, KEYPAD_PAGE_ROWS)


def key_during_restore(system, key, moment):
    """The record's path to the folder; with the zone off the keypad chooses
    TuneIn and presses the key moment s after the walk failed; once it has
    been sent a screen it chooses a row and fetches its rows, and once
    strovel has settled, MENU and TuneIn again."""
    what = "%s %g s after the walk failed" % (KEY_NAMES[key], moment)
    write_record(system, FOLDER_PATH, "")
    open_menu(system)
    failures = system.strovel_lines.count(WALK_FAILED)
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    checked(system, "the walk of the folder's path",
            lambda: system.strovel_lines.count(WALK_FAILED) > failures)
    # The moment of the key is the case's own timing.
    time.sleep(moment)
    screens = keypad_screens(system)
    system.event(KEYPAD, key)
    checked(system, "a screen for the keypad after %s" % what,
            lambda: keypad_screens(system) > screens)
    choose_row(system, CHOSEN_ROW)
    fetch_rows(system, "after %s and a row chosen" % what)
    wait_settled(system, "after %s and a row chosen" % what)
    open_menu(system)
    list_tunein(system)
    check_programs(system, "TuneIn chosen again after " + what)
    restored_by_url(system, "after " + what)
    print("keys: %s: the programs run, TuneIn's rows came; %s"
          % (what, check_stored_path(system, "after " + what)), flush=True)


def run_keys(system, cases):
    store_station(system)
    for key, moment in cases:
        key_during_restore(system, key, moment)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=("record", "keys"))
    parser.add_argument("--back", type=float, nargs="*", default=BACK_MOMENTS)
    parser.add_argument("--menu", type=float, nargs="*", default=MENU_MOMENTS)
    args = parser.parse_args()
    cases = [(KEY_BACK, moment) for moment in args.back] + \
        [(KEY_MENU, moment) for moment in args.menu]
    check = run_record if args.run == "record" else (lambda system: run_keys(system, cases))
    return run_test("test_restore_keys: " + args.run, "strovel-restore-keys-",
                    os.path.abspath(args.build), check, STREAMS)


if __name__ == "__main__":
    sys.exit(main())
