#!/usr/bin/env python3
"""A keypad's list after the module comes back at its home list, on the
whole system of sim/system/systemsim.py: the keypad lists TuneIn > Local
Radio (three rows), then

  module-restart  the module's stand-in ends (spirel with it) and both are
                  started again, the module at its home list (seven rows);
  power-cycle     the board powers strovel and spirel down and up again,
                  the module starting afresh at its home list meanwhile.

Once strovel has the module back and has taken what that brings, the
keypad fetches the rows of its list: Local Radio's three come under its
title (or the top menu's under "Menu"), never the home list's; a page
forward and a choice of row 4 change nothing of what the module plays; a
choice of River Radio then plays River Radio, the module walked back to the
keypad's list within 5 s of the key (the time is printed).

  swapped-power   the power cycle, the module starting afresh with Local
                  Radio's first two rows swapped;
  swapped-link    the module link lost, the module starting afresh with
                  those rows swapped meanwhile, and the link back 1.5 s
                  after it went;
  removed-power   the power cycle, the module starting afresh without
                  Harbour FM.

Once strovel has settled, the keypad chooses its first row, Harbour FM, as
it still shows it: Harbour FM plays (the module's second row now), never
River Radio; without Harbour FM, nothing new plays and the keypad's rows,
fetched again, are the module's two under Local Radio's title.

Usage: test_keypad_list.py BUILD module-restart|power-cycle|swapped-power|swapped-link|
       removed-power
"""
import argparse
import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (KEY_MENU, KEYPAD, TOP_MENU_TUNEIN_ROW, WAIT, run_test,  # noqa: E402
                       wait_for, wait_keypad_quiet)
from keypad.screen import MENU  # noqa: E402
from processor_wait import Stopwatch  # noqa: E402
from test_keypad_sessions import (KEY_CHOOSE_ROW, KEY_PAGE_FORWARD, STREAMS,  # noqa: E402
                                  TOP_MENU_ROWS, TOP_MENU_TITLE, check_top_menu_rows, fetch_rows,
                                  key, shows_top_menu, start, wait_settled, wait_ui_state)
from test_link_flood import MODULE_BACK, MODULE_LOST  # noqa: E402
from test_module_answers import COMMAND_DONE  # noqa: E402
from test_pending_endings import link_back, lose_link, restart_spirel  # noqa: E402
from test_power_browse import INIT_WORD_SEEN, power, spirel_waits_for_power  # noqa: E402
from test_restore_outage import stop_spirel  # noqa: E402
from test_running import module_play  # noqa: E402

# The module's menu (sim/module/menu.json): TuneIn > Local Radio's rows, and
# how the module's state reads while River Radio plays.
MODULE_MENU = os.path.join(HERE, "..", "..", "sim", "module", "menu.json")
LOCAL_RADIO_TITLE = "Local Radio"
LOCAL_RADIO_ROWS = ["Harbour FM", "River Radio", "Valley Classics"]
RIVER_RADIO_ROW, RIVER_RADIO_PLAYS = 1, "play 7002"
HARBOUR_FM_ROW, HARBOUR_FM_PLAYS = 0, "play 7001"
# The list whose rows the swapped runs' module has in another order.
LOCAL_RADIO_LIST = "radio-local"
# swapped-link: how long the module link stays down (s).
DOWN_SECONDS = 1.5
FOURTH_ROW = 3
WALK_SECONDS = 5
CHOICE_DONE = "===== TASK DONE   [%d:%d:%d]  SelectAbsoluteItem" % KEYPAD


def filled_rows(keypads):
    """The rows of the keypad's menu screen that have text, in order."""
    return [row for row in keypads.menu_rows(KEYPAD) if row]


def open_local_radio(system, keypads):
    """MENU, TuneIn, Local Radio: the keypad lists its three rows."""
    key(system, KEYPAD, KEY_MENU)
    assert keypads.wait(lambda: shows_top_menu(keypads, KEYPAD), WAIT), "MENU drew no top menu"
    check_top_menu_rows(system, keypads, KEYPAD)
    wait_keypad_quiet(system)
    for row, title, first_row in ((TOP_MENU_TUNEIN_ROW, "TuneIn", LOCAL_RADIO_TITLE),
                                  (0, LOCAL_RADIO_TITLE, LOCAL_RADIO_ROWS[0])):
        key(system, KEYPAD, KEY_CHOOSE_ROW, 0, row)
        assert keypads.wait(lambda: keypads.title(KEYPAD) == title, WAIT), "%s did not open" % title
        fetch_rows(system, KEYPAD)
        assert keypads.wait(lambda: first_row in keypads.menu_rows(KEYPAD), WAIT), \
            "%s's rows did not come (the keypad shows %r)" % (title, keypads.menu_rows(KEYPAD))
        wait_keypad_quiet(system)
    assert filled_rows(keypads) == LOCAL_RADIO_ROWS, filled_rows(keypads)
    wait_ui_state(system, KEYPAD, "menu")


def restart_module(system):
    """The module's stand-in and spirel end and start again: the module
    shows its home list."""
    s = system.strovel_lines
    losses, returns = s.count(MODULE_LOST), s.count(MODULE_BACK)
    system.spisim.send_signal(signal.SIGTERM)
    system.spisim.wait(WAIT)
    s.wait(MODULE_LOST, WAIT, count=losses + 1)
    system.start_module()
    s.wait(MODULE_BACK, WAIT, count=returns + 1)


def start_module_afresh(system, menu):
    """The module starts afresh at its home list with the menu file given,
    playing nothing."""
    done = system.module_lines.count(COMMAND_DONE)
    system.module_command("menu " + menu)
    system.module_lines.wait(COMMAND_DONE, WAIT, count=done + 1)


def cycle_power(system, menu=MODULE_MENU):
    """The board's power off and on; meanwhile the module starts afresh at
    its home list, as a module powered up does."""
    inits = system.module_lines.count(INIT_WORD_SEEN)
    power(system, "off", "streamerMain: POWERED_DOWN")
    wait_for(lambda: spirel_waits_for_power(system), WAIT, "spirel to power down")
    start_module_afresh(system, menu)
    power(system, "on", "streamerMain: POWERED_UP")
    system.module_lines.wait(INIT_WORD_SEEN, WAIT, count=inits + 1)


def lose_link_while_restarting(system, menu):
    """spirel ends, taking the module link with it; the module starts afresh
    with the menu file given meanwhile, and spirel is back DOWN_SECONDS after
    the link went."""
    lose_link(system, lambda: stop_spirel(system))
    lost = time.monotonic()
    start_module_afresh(system, menu)
    time.sleep(max(0.0, lost + DOWN_SECONDS - time.monotonic()))
    link_back(system, lambda: restart_spirel(system))


def changed_menu(system, name, change):
    """The module's menu with change(rows) made to Local Radio's rows,
    written into the system's tree under the name given; its path."""
    with open(MODULE_MENU, encoding="utf-8") as source:
        menu = json.load(source)
    change(menu["lists"][LOCAL_RADIO_LIST]["rows"])
    path = os.path.join(system.root, name)
    with open(path, "w", encoding="utf-8") as target:
        json.dump(menu, target)
    return path


def swap_first_two(rows):
    rows[0], rows[1] = rows[1], rows[0]


def remove_first(rows):
    del rows[0]


def shows_own_list(keypads):
    """Local Radio's rows under its title, or the top menu."""
    if keypads.screens[KEYPAD].current != MENU:
        return False
    rows = filled_rows(keypads)
    if keypads.title(KEYPAD) == LOCAL_RADIO_TITLE:
        return rows == LOCAL_RADIO_ROWS
    return keypads.title(KEYPAD) == TOP_MENU_TITLE and set(TOP_MENU_ROWS) <= set(rows)


def check_list_after_return(system, keypads, what):
    """The keypad's next list, a page forward and row 4."""
    with keypads.changed:
        keypads.screens[KEYPAD].rows = {}
    fetch_rows(system, KEYPAD)
    assert keypads.wait(lambda: filled_rows(keypads), WAIT), "no rows came after " + what
    wait_keypad_quiet(system)
    assert shows_own_list(keypads), "after %s the keypad shows %r under %r" % (
        what, filled_rows(keypads), keypads.title(KEYPAD))
    playing = module_play(system)
    for event, data in ((KEY_PAGE_FORWARD, ()), (KEY_CHOOSE_ROW, (0, FOURTH_ROW))):
        key(system, KEYPAD, event, *data)
        wait_keypad_quiet(system)
        wait_settled(system, "a key after " + what, keypads=[KEYPAD])
        assert shows_own_list(keypads), "after %s and key %d the keypad shows %r under %r" % (
            what, event, filled_rows(keypads), keypads.title(KEYPAD))
        played = module_play(system)
        assert played == playing, "the module plays %r, not %r, after %s and key %d" % (
            played, playing, what, event)


def check_walk(system, keypads, what):
    """River Radio chosen: the module, walked back to the keypad's list,
    plays it. Returns the seconds from the key to the module playing it."""
    if keypads.title(KEYPAD) != LOCAL_RADIO_TITLE:
        return None  # the keypad went to the top menu: nothing to walk
    done = system.strovel_lines.count(CHOICE_DONE)
    stopwatch = Stopwatch(system)
    key(system, KEYPAD, KEY_CHOOSE_ROW, 0, RIVER_RADIO_ROW)
    wait_for(lambda: module_play(system) == RIVER_RADIO_PLAYS, WAIT,
             "River Radio to play (the module plays %r)" % module_play(system))
    took = stopwatch.seconds()
    assert took < WALK_SECONDS, "River Radio played %.2f s after its choice after %s (%.2f s " \
        "waiting for a processor not counted)" % (took, what, stopwatch.load())
    system.strovel_lines.wait(CHOICE_DONE, WAIT, count=done + 1)
    return took


def run(system, what, bring_back):
    keypads = start(system)
    open_local_radio(system, keypads)
    bring_back(system)
    wait_settled(system, what, keypads=[KEYPAD])
    check_list_after_return(system, keypads, what)
    took = check_walk(system, keypads, what)
    walked = "the top menu, nothing to walk" if took is None else \
        "River Radio chosen, the module walked back and playing it %.2f s after the key" % took
    print("%s: the keypad's list was its own, row 4 played nothing; %s" % (what, walked),
          flush=True)


def choose_harbour_fm_after(system, what, bring_back, menu_name, change):
    """The keypad on Local Radio; the module back with Local Radio's rows
    changed; the keypad chooses its first row, Harbour FM. Answers the
    keypads, what the module played before the choice and strovel's count
    of choices done before it."""
    keypads = start(system)
    open_local_radio(system, keypads)
    bring_back(system, changed_menu(system, menu_name, change))
    wait_settled(system, what, keypads=[KEYPAD])
    assert keypads.title(KEYPAD) == LOCAL_RADIO_TITLE and \
        filled_rows(keypads) == LOCAL_RADIO_ROWS, "after %s the keypad shows %r under %r" % (
            what, filled_rows(keypads), keypads.title(KEYPAD))
    playing = module_play(system)
    done = system.strovel_lines.count(CHOICE_DONE)
    key(system, KEYPAD, KEY_CHOOSE_ROW, 0, HARBOUR_FM_ROW)
    return keypads, playing, done


def run_swapped(system, what, bring_back):
    """The module back with Local Radio's first two rows swapped: the
    keypad's first row chosen plays Harbour FM."""
    _, playing, done = choose_harbour_fm_after(system, what, bring_back,
                                               "menu-rows-swapped.json", swap_first_two)
    wait_for(lambda: module_play(system) != playing, WAIT, "the choice of Harbour FM to play")
    played = module_play(system)
    assert played == HARBOUR_FM_PLAYS, "Harbour FM chosen after %s: the module plays %r, not %r" % (
        what, played, HARBOUR_FM_PLAYS)
    system.strovel_lines.wait(CHOICE_DONE, WAIT, count=done + 1)
    print("%s, Local Radio's rows swapped: Harbour FM chosen plays Harbour FM" % what, flush=True)


def run_removed(system, what, bring_back):
    """The module back without Harbour FM: the keypad's choice of it plays
    nothing, and the keypad's list is the module's two rows."""
    keypads, playing, done = choose_harbour_fm_after(system, what, bring_back,
                                                     "menu-first-row-removed.json", remove_first)
    system.strovel_lines.wait(CHOICE_DONE, WAIT, count=done + 1)
    wait_settled(system, "the choice of Harbour FM", keypads=[KEYPAD])
    with keypads.changed:
        keypads.screens[KEYPAD].rows = {}
    fetch_rows(system, KEYPAD)
    assert keypads.wait(lambda: filled_rows(keypads), WAIT), "no rows came after the choice"
    wait_keypad_quiet(system)
    rows, title = filled_rows(keypads), keypads.title(KEYPAD)
    assert (title, rows) == (LOCAL_RADIO_TITLE, LOCAL_RADIO_ROWS[1:]), \
        "Harbour FM chosen after %s, gone: the keypad shows %r under %r" % (what, rows, title)
    played = module_play(system)
    assert played == playing, "Harbour FM chosen after %s, gone: the module plays %r, not %r" % (
        what, played, playing)
    print("%s, Harbour FM gone: its choice played nothing, the keypad lists %r" % (what, rows),
          flush=True)


RUNS = {
    "module-restart": (run, "the module's restart", restart_module),
    "power-cycle": (run, "a power cycle", cycle_power),
    "swapped-power": (run_swapped, "a power cycle", cycle_power),
    "swapped-link": (run_swapped, "the link lost %g s" % DOWN_SECONDS, lose_link_while_restarting),
    "removed-power": (run_removed, "a power cycle", cycle_power),
}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=sorted(RUNS))
    args = parser.parse_args()
    check, what, bring_back = RUNS[args.run]
    return run_test("test_keypad_list: " + args.run, "strovel-keypad-list-",
                    os.path.abspath(args.build), lambda system: check(system, what, bring_back),
                    STREAMS)


if __name__ == "__main__":
    sys.exit(main())
