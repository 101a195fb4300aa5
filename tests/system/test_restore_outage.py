#!/usr/bin/env python3
"""A service restore while the module's link goes, on the whole system of
sim/system/systemsim.py. A keypad plays Harbour FM, which strovel stores
for a restore (the module's stand-in reports it as "play 7001"); the zone
goes off, which stops the module, and on again, which restores the station
by its menu path.

  link-at-start
           spirel ends 0, 0.05 and 0.1 s after strovel took the zone's ON
           (--offsets S ... for others), each on a system of its own, and
           starts again 1.5 s later: the stored station plays within 10 s
           of the link's return, restored once and by its menu path (the
           module is never asked for the station's URL; where the loss came
           after all the restore's steps had gone, it is asked again once),
           also once the restore's 60 s limit has passed (strovel's timers
           at a quarter):
           strovel learns that the station plays, however little of the
           module's reports reached it before the link went.
  choice-lost
           the module loses the restore's choice of the station, as a key
           lost with the link, and spirel ends once the choice has gone;
           spirel starts again 1.5 s later: strovel asks for the restore
           again (its steps had all gone, the station does not play), and
           the station plays within 10 s of the link's return, by its menu
           path.
  long-outage
           spirel ends, the zone goes on a second later and spirel starts
           again 70 s after it ended, strovel's timers running at a quarter
           (its restore's 60 s limit then takes 15 s): one restore runs once
           the link is back, by the menu path, MENU pressed 0.5 s after the
           link's return draws the menu within 2 s (the top menu while
           nothing plays yet, else the list of what plays), and the station
           plays.
  kept-station
           the link goes as strovel logs the end of the restore's walk (its
           choice of the station sent, the play view it asks for next in
           hand) and comes back 1.5 s later: the module kept the station,
           so the restore ends on its report without a second walk (a
           trial whose choice went with the link, as on a loaded machine
           it may, is the lost-choice case and is tried again), and
           MENU pressed 0.5 s after the link's return draws the menu within
           2 s (which it drew is printed: the station plays throughout, so
           it is the list of what plays, Local Radio).
  power-cycle
           the board's power goes while a restore runs, in five layouts
           (s after strovel took the ON): the link lost at once, the power
           down at 0.3 s and up at 1.0 s, the link back at 1.5 s; the same
           with the power up at 2.0 s, after the link's return; the power
           down at once and the link lost 0.05 s later, up at 1.0 s, back
           at 1.5 s; no loss of the link, the power down at 0.05 s and at
           0.3 s, each for 0.5 s: each time the station plays at the end,
           started once by its menu path (the module never asked for the
           station's URL, as the power-up's resume would). strovel's timers
           run at their own pace here, so that the restore still runs as
           the power goes; --layouts N ... runs some of them.
  slow-start
           power-cycle's fourth layout (the power down 0.05 s after ON, up
           0.5 s later) with strovel's timers at a quarter: the module
           takes longer to start than strovel's waits for it, and nothing
           asked of it while it starts may be answered to the restore: the
           station plays, started once by its menu path.

Each bound counts the time that a loaded machine did not stretch
(processor_wait.py).

Usage: test_restore_outage.py BUILD link-at-start|choice-lost|long-outage|kept-station|power-cycle|
       slow-start [--offsets S ...] [--layouts N ...]
"""
import argparse
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import WAIT, run_test, shown_text  # noqa: E402
from processor_wait import Deadline  # noqa: E402
from test_pending_endings import (TASK_PROC_STATE, draw_menu, link_back, lose_link,  # noqa: E402
                                  restart_spirel)
from test_power_browse import power, spirel_waits_for_power  # noqa: E402
from test_link_flood import MODULE_BACK  # noqa: E402
from test_running import (KEY_ON, STATION, STATION_ID, STATION_URL,  # noqa: E402
                          TUNEIN_RESTORE_BREADCRUMB, TUNEIN_RESTORE_TITLE, announce_stream,
                          bus_event, count, module_play, play_station_from_keypad, qio_read,
                          stop_module, wait_value)

# cbcrx shows the module's reports, among them its stop.
STREAMS = "capp,cstreamer,csysproxy,cui,csignal,cstrmtask,cstrmproc,cbcio,cbcrx=s"
# strovel took the zone's ON and starts the restore.
RESTORE_STARTS = "restoring BreadCrumbs: Loading..."
RESTORE_ASKED = "Streamer::restore() "
# The system machine saw the restored station play and left the restore.
RESTORE_SUCCEEDS = "restoringHndlr StreamerEvent_RestoreSuccess"
MODULE_LOST_TASKS = "StreamerTaskProc -- module lost: "
# The module's stand-in lost the restore's choice of the stored station.
CHOICE_LOST = "the choice of %s is lost" % STATION
# The module was back before the restored station played.
RESTORE_ASKED_AGAIN = "restore asked again"
PLAYS_STATION = "play " + STATION_ID
# strovel's timers at this scale.
TIME_SCALE = 0.25
# link-at-start: the moments after strovel took ON that the link goes (s),
# how long it stays down (s), the time within which the station plays once
# it is back (s), and the restore's limit (s, strovel's time) and a margin
# past it (s), after which the restore is still the one.
OFFSETS = [0, 0.05, 0.1]
DOWN_SECONDS = 1.5
PLAY_SECONDS = 10
RESTORE_LIMIT = 60
PAST_LIMIT = 3
# long-outage: the outage and the zone's ON in it (s, strovel's time), MENU
# after the link's return (s) and the time within which it draws the menu (s).
OUTAGE_SECONDS = 70
ON_AFTER_LOSS = 1
MENU_AFTER_RETURN = 0.5
MENU_SECONDS = 2
# The list the station plays from (sim/module/menu.json).
STATION_LIST = "Local Radio"
# The restore's walk of the stored menu path: its start, and its end with
# the choice of the station sent.
WALK_STARTS = "===== TASK START  [0:0:115]  RestoreBreadCrumb"
WALK_DONE = "===== TASK DONE   [0:0:115]  RestoreBreadCrumb"
# What the module's stand-in logs as the station starts: its current title
# reported, whether its row was chosen or its URL asked for.
STATION_STARTS = ("TX", "reg 75", STATION)
# The system machine's state as strovel publishes it, and the states of a
# restore; how long strovel must stay idle, no restore running, to count as
# settled (s).
SYSTEM_STATE = "6.6.4.0.0.0.115.1"
RESTORE_STATES = ("loading", "restoring")
SETTLED_SECONDS = 1.0
# power-cycle: the layouts, as steps at their moments after strovel took
# the ON (s).
LOSE, BACK, DOWN, UP = "the link lost", "the link back", "the power down", "the power up"
POWER_LAYOUTS = [
    [(0, LOSE), (0.3, DOWN), (1.0, UP), (1.5, BACK)],
    [(0, LOSE), (0.3, DOWN), (1.5, BACK), (2.0, UP)],
    [(0, DOWN), (0.05, LOSE), (1.0, UP), (1.5, BACK)],
    [(0.05, DOWN), (0.55, UP)],
    [(0.3, DOWN), (0.8, UP)],
]
SLOW_START_LAYOUT = POWER_LAYOUTS[3]
# kept-station: how many times the link is cut before the module has taken
# the walk's choice at least once.
KEPT_TRIALS = 5


def store_station(system):
    """The keypad plays the station; strovel stores it for a restore, by a
    menu path that ends at its play id."""
    play_station_from_keypad(system)
    announce_stream(system, STATION, STATION_URL)
    wait_value(system, TUNEIN_RESTORE_TITLE, STATION)
    breadcrumb = qio_read(system, TUNEIN_RESTORE_BREADCRUMB)
    assert breadcrumb.endswith("pid=" + STATION_ID), "stored breadcrumb %r" % breadcrumb


def url_requests(system):
    """How often the module was asked to play the station's URL."""
    return count(system.module_lines, "RX", "reg 79", STATION_URL)


def losses_since(system, seen):
    """strovel's lines on what the losses since that many lines kept."""
    with system.strovel_lines.changed:
        return [line.split(MODULE_LOST_TASKS, 1)[1].strip()
                for line in system.strovel_lines.lines[seen:] if MODULE_LOST_TASKS in line]


def wait_plays_station(system, deadline, what):
    while module_play(system) != PLAYS_STATION:
        if deadline.left() <= 0:
            raise AssertionError("the station did not play within %g s %s (the module plays %r; "
                                 "%.2f s waiting for a processor not counted)"
                                 % (deadline.limit, what, module_play(system), deadline.load()))
        time.sleep(0.1)
    return deadline.seconds()


def restore_counts(system):
    """The restores asked, the requests of the station by its URL and the
    restores asked again so far."""
    lines = system.strovel_lines
    return (lines.count(RESTORE_ASKED), url_requests(system), lines.count(RESTORE_ASKED_AGAIN))


def check_restored_once(system, before, what, again):
    """One restore since the counts were taken, by the menu path, asked
    again as many times as given (None: at most once, as the moment of the
    loss has it) once the link was back; returns how often it was."""
    asked, urls, asked_again = [now - then for now, then in zip(restore_counts(system), before)]
    if again is None:
        assert asked_again <= 1, "restore asked again %d times %s" % (asked_again, what)
    else:
        assert asked_again == again, "restore asked again %d times %s" % (asked_again, what)
    assert asked == 1 + asked_again, "%d restores %s" % (asked - asked_again, what)
    assert urls == 0, "the station was asked for by its URL %s" % what
    return asked_again


def stop_spirel(system):
    system.spirel.send_signal(signal.SIGTERM)


def run_link_lost(system, offset):
    store_station(system)
    stop_module(system)
    before = restore_counts(system)
    starts = system.strovel_lines.count(RESTORE_STARTS)
    seen = len(system.strovel_lines.lines)
    bus_event(system, KEY_ON)
    system.strovel_lines.wait(RESTORE_STARTS, WAIT, count=starts + 1)
    # The moment the link goes and its return are the sequence's own timing.
    time.sleep(offset)
    lose_link(system, lambda: stop_spirel(system))
    time.sleep(DOWN_SECONDS)
    link_back(system, lambda: restart_spirel(system))
    what = "of the link's return (lost %g s after ON)" % offset
    took = wait_plays_station(system, Deadline(system, PLAY_SECONDS), what)
    asked_again = check_restored_once(system, before, "for one ON (link lost %g s after it)"
                                      % offset, again=None)
    # The limit's retry would ask for the station's URL.
    time.sleep(RESTORE_LIMIT * TIME_SCALE + PAST_LIMIT)
    check_restored_once(system, before, "for one ON (link lost %g s after it), once the restore's "
                        "limit has passed" % offset, again=asked_again)
    print("link lost %g s after ON (%s): the station played %.2f s after the link's return%s"
          % (offset, "; ".join(losses_since(system, seen)), took,
             ", the restore asked again" if asked_again else ""), flush=True)


def run_choice_lost(system):
    store_station(system)
    stop_module(system)
    before = restore_counts(system)
    losses = system.module_lines.count(CHOICE_LOST)
    system.module_command("data lose-choice")
    bus_event(system, KEY_ON)
    # The link goes once the choice has gone into it.
    system.module_lines.wait(CHOICE_LOST, WAIT, count=losses + 1)
    lose_link(system, lambda: stop_spirel(system))
    time.sleep(DOWN_SECONDS)
    link_back(system, lambda: restart_spirel(system))
    what = "of the link's return (the choice lost)"
    took = wait_plays_station(system, Deadline(system, PLAY_SECONDS), what)
    check_restored_once(system, before, "for one ON whose choice was lost", again=1)
    print("choice-lost: the station played %.2f s after the link's return, the restore asked "
          "again once" % took, flush=True)


def run_long_outage(system):
    store_station(system)
    stop_module(system)
    before = restore_counts(system)
    starts = system.strovel_lines.count(RESTORE_STARTS)
    successes = system.strovel_lines.count(RESTORE_SUCCEEDS)
    lose_link(system, lambda: stop_spirel(system))
    lost = time.monotonic()
    # The outage's length and the ON in it are the sequence's own timing.
    time.sleep(ON_AFTER_LOSS * TIME_SCALE)
    bus_event(system, KEY_ON)
    system.strovel_lines.wait(RESTORE_STARTS, WAIT, count=starts + 1)
    time.sleep(max(0.0, lost + OUTAGE_SECONDS * TIME_SCALE - time.monotonic()))
    link_back(system, lambda: restart_spirel(system))
    time.sleep(MENU_AFTER_RETURN)
    took = draw_menu(system, MENU_SECONDS, "pressed %g s after the link's return"
                     % MENU_AFTER_RETURN)
    wait_plays_station(system, Deadline(system, WAIT), "of the link's return")
    system.strovel_lines.wait(RESTORE_SUCCEEDS, WAIT, count=successes + 1)
    check_restored_once(system, before, "for an ON %g s into a %g s outage"
                        % (ON_AFTER_LOSS, OUTAGE_SECONDS), again=0)
    print("long-outage: ON %g s into a %g s outage, one restore by its menu path once the link "
          "was back; MENU %g s after the return drew the menu in %.2f s"
          % (ON_AFTER_LOSS, OUTAGE_SECONDS, MENU_AFTER_RETURN, took), flush=True)


def walks(system):
    return system.strovel_lines.count(WALK_STARTS)


def settled(system):
    return qio_read(system, TASK_PROC_STATE) == "idle" and \
        qio_read(system, SYSTEM_STATE) not in RESTORE_STATES


def wait_settled(system, what):
    """Until strovel's task processor is idle and no restore runs, for
    SETTLED_SECONDS on end: whatever the restore still asks has been
    asked."""
    end = time.monotonic() + WAIT * 2
    calm_since = None
    while True:
        if settled(system):
            calm_since = calm_since or time.monotonic()
            if time.monotonic() - calm_since >= SETTLED_SECONDS:
                return
        else:
            calm_since = None
        if time.monotonic() > end:
            raise AssertionError("strovel did not settle %s" % what)
        time.sleep(0.1)


def station_starts_since(system, seen):
    with system.module_lines.changed:
        return sum(1 for line in system.module_lines.lines[seen:]
                   if all(part in line for part in STATION_STARTS))


def lose_link_as_the_walk_is_done(system):
    """Turns the zone on and cuts the link as strovel has done the restore's
    walk; true when the module took the walk's choice before the link went
    (on a loaded machine the choice may still be on its way and go with
    the link: the lost-choice case, not this one's)."""
    stop_module(system)
    done = system.strovel_lines.count(WALK_DONE)
    bus_event(system, KEY_ON)
    system.strovel_lines.wait(WALK_DONE, WAIT, count=done + 1)
    lose_link(system, lambda: stop_spirel(system))
    return module_play(system) == PLAYS_STATION


def run_kept_station(system):
    store_station(system)
    for trial in range(1, KEPT_TRIALS + 1):
        before = restore_counts(system)
        walked = walks(system)
        kept = lose_link_as_the_walk_is_done(system)
        # The link's return and MENU's moment after it are the sequence's
        # own timing.
        time.sleep(DOWN_SECONDS)
        link_back(system, lambda: restart_spirel(system))
        if not kept:
            print("kept-station: trial %d: the choice went with the link, trying again" % trial,
                  flush=True)
            wait_plays_station(system, Deadline(system, WAIT), "of the link's return")
            wait_settled(system, "once the station played")
            continue
        time.sleep(MENU_AFTER_RETURN)
        shown = len(system.bus_lines.lines)
        took = draw_menu(system, MENU_SECONDS, "pressed %g s after the link's return"
                         % MENU_AFTER_RETURN)
        wait_plays_station(system, Deadline(system, WAIT), "of the link's return")
        wait_settled(system, "once the station played")
        menu = menu_title(system, shown)
        walked = walks(system) - walked
        assert walked == 1, "the restore walked the menu path %d times for one ON" % walked
        check_restored_once(system, before, "for one ON whose walk was done as the link went",
                            again=0)
        assert module_play(system) == PLAYS_STATION, "the module plays %r once strovel settled" \
            % module_play(system)
        print("kept-station: the link lost as the walk was done, back %g s later: one walk, the "
              "station kept; MENU %g s after the return drew the menu (%s) in %.2f s"
              % (DOWN_SECONDS, MENU_AFTER_RETURN, menu, took), flush=True)
        return
    raise AssertionError("in %d trials the module never took the walk's choice before the link "
                         "went" % KEPT_TRIALS)


def menu_title(system, since):
    """Which menu the keypad was shown since that many bus lines: the top
    menu, or the list of what plays (the station's list)."""
    with system.bus_lines.changed:
        lines = system.bus_lines.lines[since:]
    if any(shown_text(STATION_LIST) in line for line in lines):
        return "the list of what plays, %s" % STATION_LIST
    if any(shown_text("Menu") in line for line in lines):
        return "the top menu"
    return "no title seen"


def power_down(system):
    """The board's power goes: strovel, and spirel where it runs, have taken
    it."""
    power(system, "off", "streamerMain: POWERED_DOWN")
    if system.spirel.poll() is None:
        deadline = time.monotonic() + WAIT
        while not spirel_waits_for_power(system):
            assert time.monotonic() < deadline, "spirel did not power down"
            time.sleep(0.02)


def power_up(system):
    power(system, "on", "streamerMain: POWERED_UP")


def run_power_layout(system, layout):
    what = ", ".join("%s at %g s" % (step, moment) for moment, step in layout)
    stop_module(system)
    before = restore_counts(system)
    seen = len(system.module_lines.lines)
    starts = system.strovel_lines.count(RESTORE_STARTS)
    bus_event(system, KEY_ON)
    system.strovel_lines.wait(RESTORE_STARTS, WAIT, count=starts + 1)
    began = time.monotonic()
    powered = True
    relinked = False
    for moment, step in layout:
        # The layout's moments are its own timing.
        time.sleep(max(0.0, began + moment - time.monotonic()))
        if step == LOSE and powered:
            lose_link(system, lambda: stop_spirel(system))
        elif step == LOSE:
            # Powered down, strovel reads nothing of the link until the
            # power is back.
            stop_spirel(system)
            system.spirel.wait(WAIT)
        elif step == BACK and powered:
            link_back(system, lambda: restart_spirel(system))
        elif step == BACK:
            # Powered down, strovel takes the link again once the power is
            # back.
            backs = system.strovel_lines.count(MODULE_BACK)
            restart_spirel(system)
            relinked = True
        elif step == DOWN:
            power_down(system)
            powered = False
        else:
            power_up(system)
            powered = True
    if relinked:
        system.strovel_lines.wait(MODULE_BACK, WAIT, count=backs + 1)
    took = wait_plays_station(system, Deadline(system, PLAY_SECONDS), "of the last step (%s)"
                              % what)
    wait_settled(system, "once the station played (%s)" % what)
    started = station_starts_since(system, seen)
    assert url_requests(system) == before[1], "the station was asked for by its URL (%s)" % what
    assert started == 1, "the station started %d times for one ON (%s)" % (started, what)
    assert module_play(system) == PLAYS_STATION, "the module plays %r once strovel settled (%s)" \
        % (module_play(system), what)
    return what, took


def run_power_cycle(system, layouts):
    store_station(system)
    told = []
    for layout in layouts:
        what, took = run_power_layout(system, layout)
        told.append("%s: played %.2f s after the last step" % (what, took))
        print("power-cycle: %s" % told[-1], flush=True)


RUNS = {"choice-lost": run_choice_lost, "long-outage": run_long_outage,
        "kept-station": run_kept_station}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run",
                        choices=sorted(RUNS) + ["link-at-start", "power-cycle", "slow-start"])
    parser.add_argument("--offsets", type=float, nargs="+", default=OFFSETS)
    parser.add_argument("--layouts", type=int, nargs="+",
                        default=list(range(1, len(POWER_LAYOUTS) + 1)),
                        help="power-cycle: the layouts to run, by their place (from 1)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    name = "test_restore_outage: " + args.run
    if args.run == "power-cycle":
        layouts = [POWER_LAYOUTS[n - 1] for n in args.layouts]
        # strovel's own timing: the restore still runs as the power goes.
        return run_test(name, "strovel-restore-", build,
                        lambda system: run_power_cycle(system, layouts), STREAMS)
    if args.run == "slow-start":
        return run_test(name, "strovel-restore-", build,
                        lambda system: run_power_cycle(system, [SLOW_START_LAYOUT]), STREAMS,
                        strovel_env={"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)})
    if args.run != "link-at-start":
        return run_test(name, "strovel-restore-", build, RUNS[args.run], STREAMS,
                        strovel_env={"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)})
    failed = 0
    for offset in args.offsets:
        check = lambda system, offset=offset: run_link_lost(system, offset)  # noqa: E731
        failed += run_test("%s %g s" % (name, offset), "strovel-restore-", build, check, STREAMS,
                           strovel_env={"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)})
    print("%s: %s" % (name, "FAILED" if failed else "passed"), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
