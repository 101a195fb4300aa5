#!/usr/bin/env python3
"""A keypad that waits for the answer to its choice gets one however the
task behind the choice ends, on the whole system of sim/system/systemsim.py:
MENU then draws the menu within 2 s of the task's end.

  power    a station plays; the keypad chooses TuneIn in the menu while the
           module shows its TuneIn list, so that the choice starts a GoTo
           at once, and the board powers down 0.05, 0.2 and 0.5 s after the
           choice, as the console's "power off" does, and up again 0.5 s
           later: MENU then draws the menu within 2 s of the power-up. The
           module is silent from the choice until after the power-off, so
           the GoTo is in hand as the power goes; --natural lets the module
           answer as it comes.
  silent   a station plays; the module is silent for 1 s as the GoTo behind
           the choice of TuneIn starts, without and with a power cycle
           0.05 s after the choice; strovel's timers run at a scale, so the
           GoTo's time-out comes within seconds. Once the GoTo has ended,
           MENU draws the menu within 2 s.
  link     spirel ends; the keypad chooses TuneIn, which draws the error
           screen within 2 s, and MENU then the menu within 2 s; spirel
           started again, TuneIn lists its rows.
  link-keys
           spirel ends; the keypad presses MENU, Back, Back 0.4 s apart,
           8 rounds (--rounds N); spirel started again, no play view the
           keypad asked for meanwhile is brought, and MENU, then TuneIn
           chosen a second later, list TuneIn's rows within 4 s of MENU.
  link-list
           the keypad lists TuneIn > Local Radio; the module's stand-in
           ends (spirel with it); a page key each way and the row fetch
           draw the error screen within 2 s, OK on it the top menu; the
           stand-in started again, TuneIn lists its rows.
  random   power cycles at random moments while the keypad browses, chooses
           and plays (--cycles N, 200 by default; --seed S repeats a run),
           half of them with the module silent from the last key until
           after the power-off: MENU draws the menu within 2 s of each
           power-up.

--sweep takes every power-off delay from 0 to 1 s in 50 ms steps, and
silences of 1, 2 and 3 s.

Usage: test_pending_endings.py BUILD power|silent|link|link-keys|link-list|random
       [--sweep] [--natural] [--rounds N] [--cycles N] [--seed S]
"""
import argparse
import os
import random
import re
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (KEY_BACK, KEY_MENU, KEY_PAGE_FORWARD, KEYPAD, MENU_SCREEN,  # noqa: E402
                       TOP_MENU_TUNEIN_ROW, WAIT, check_provider_walk, choose_row, enter_list,
                       request_list_page, run_test, shown_text, wait_for, wait_keypad_quiet)
from test_module_answers import COMMAND_DONE, create_keypad_ui  # noqa: E402
from test_power_browse import power, spirel_waits_for_power  # noqa: E402
from test_link_flood import MODULE_BACK, MODULE_LOST  # noqa: E402
from test_running import qio_read  # noqa: E402
from simkit.quilcodec import address_text  # noqa: E402
from processor_wait import Stopwatch  # noqa: E402

MENU_SCREEN_SHOWN = re.compile(r"event 230 \(\d+, %d\)" % MENU_SCREEN)
STREAMS = "capp,cstreamer,csysproxy,csignal,cstrmtask,cstrmproc,cbcio=s"
MENU_SECONDS = 2
# The first line of the error screen a choice draws while the module is gone.
MODULE_GONE_ERROR = "Error 105"
# Powered down for this long, as the brief outage of a device is.
POWERED_DOWN_SECONDS = 0.5
# The moments after a choice that the power goes (s), and how long the
# module is silent as the task behind the choice starts.
POWER_DELAYS = [0.05, 0.2, 0.5]
SILENCES = [1]
SWEEP_DELAYS = [round(0.05 * step, 2) for step in range(21)]
SWEEP_SILENCES = [1, 2, 3]
# With strovel's timers at this scale a 60 s wait takes 6 s.
TIME_SCALE = 0.1
GOTO_STARTED = "===== TASK START  [0:3:5]  GoTo"
# A stalled choice: the module stays silent this much past the power-off.
STALL_MARGIN = 0.3
TASK_ENDED = ("===== TASK DONE   [0:3:5]  GoTo", "===== TASK T/O    [0:3:5]  GoTo")
RANDOM_CYCLES = 200
# link-keys: the rounds of MENU, Back, Back pressed while the link is down,
# the keys' spacing (s), the moment TuneIn is chosen after MENU (s), and the
# time within which MENU and that choice list TuneIn's rows (s).
KEY_ROUNDS = 8
KEYS_APART = 0.4
TUNEIN_AFTER_MENU = 1.0
ROWS_SECONDS = 4
PLAY_VIEW_STARTED = "===== TASK START  [0:3:5]  GoToPlayView"
KEY_OK, KEY_PAGE_BACK = 37, 42
ERROR_SECONDS = 2
# Where the keypad's UI and the task processor publish their states.
UI_STATE = "6.6.4.0.%d.%d.%d.1" % KEYPAD
TASK_PROC_STATE = "6.6.4.0.0.1.115.1"
# How long the states must stay settled to count (s).
SETTLED_SECONDS = 0.3
# How long a random step waits at most before the next one (s).
RANDOM_PAUSE = 1.5


def draw_menu(system, seconds, after):
    """MENU: the keypad is sent the menu screen within the seconds (from now
    playing the list of what plays, from a list the top menu), less the time
    the processes waited for a processor (processor_wait.py)."""
    lines = system.bus_lines
    screens = menu_screens(system)
    stopwatch = Stopwatch(system)
    system.event(KEYPAD, KEY_MENU)
    with lines.changed:
        drawn = lines.changed.wait_for(lambda: menu_screens(system) > screens, seconds + WAIT)
    took = stopwatch.seconds()
    if not drawn or took >= seconds:
        raise AssertionError("MENU did not draw the menu within %g s %s (%s; %.2f s waiting for "
                             "a processor)" % (seconds, after, "%.2f s" % took if drawn else "none",
                                               stopwatch.load()))
    return took


def menu_screens(system):
    """The menu screens the keypad was sent (its first frame names the
    screen and the row under the cursor)."""
    to_keypad = "%s <- " % address_text(KEYPAD)
    with system.bus_lines.changed:
        return sum(1 for line in system.bus_lines.lines
                   if to_keypad in line and MENU_SCREEN_SHOWN.search(line))


def open_menu(system):
    """MENU until the top menu shows, and its first page, TuneIn's row among
    its rows."""
    tuneins = system.bus_lines.count(shown_text("TuneIn"))
    for _ in range(2):
        menus = system.bus_lines.count(shown_text("Menu"))
        draw_menu(system, WAIT, "to open it")
        wait_keypad_quiet(system)
        if system.bus_lines.count(shown_text("Menu")) > menus:
            break
    else:
        raise AssertionError("MENU did not open the top menu")
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(shown_text("TuneIn"), WAIT, count=tuneins + 1)
    wait_keypad_quiet(system)


def power_off(system):
    power(system, "off", "streamerMain: POWERED_DOWN")
    wait_for(lambda: spirel_waits_for_power(system), WAIT, "spirel to power down")


def power_on(system):
    power(system, "on", "streamerMain: POWERED_UP")


def power_cycle_after(system, delay):
    """The power goes delay s after now and comes back 0.5 s later; returns
    once strovel has taken the power-up and sent the keypad nothing for a
    moment."""
    time.sleep(delay)
    power_off(system)
    time.sleep(POWERED_DOWN_SECONDS)
    power_on(system)
    wait_keypad_quiet(system)


def tasks_ended(system):
    return sum(system.strovel_lines.count(line) for line in TASK_ENDED)


def silence_module(system, seconds):
    """The module answers nothing for that long; returns when it will
    answer again."""
    answered = system.module_lines.count(COMMAND_DONE)
    system.module_command("silence %g" % seconds)
    system.module_lines.wait(COMMAND_DONE, WAIT, count=answered + 1)
    return time.monotonic() + seconds


def wait_module_answers(until):
    """Until the module's silence is over (the stand-in's own deadline)."""
    time.sleep(max(0.0, until - time.monotonic()))


def play_station(system):
    create_keypad_ui(system)
    open_menu(system)
    check_provider_walk(system)
    wait_keypad_quiet(system)


def ready_to_choose(system):
    """The keypad shows the top menu while the module shows its TuneIn list,
    so that choosing TuneIn starts a GoTo on the module at once."""
    open_menu(system)
    titles = system.bus_lines.count(shown_text("TuneIn"))
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    system.bus_lines.wait(shown_text("TuneIn"), WAIT, count=titles + 1)
    wait_keypad_quiet(system)
    open_menu(system)


def choose_tunein(system, silence):
    """Chooses TuneIn; the module is silent for that long from the choice
    on (none for 0)."""
    answers = silence_module(system, silence) if silence else time.monotonic()
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    return answers


def run_power(system, delays, stall):
    play_station(system)
    took = []
    for delay in delays:
        ready_to_choose(system)
        # With a stall the GoTo waits for the module's answer as the power
        # goes, which comes again before the power.
        starts = system.strovel_lines.count(GOTO_STARTED)
        answers = choose_tunein(system, delay + STALL_MARGIN if stall else 0)
        power_cycle_after(system, delay)
        wait_module_answers(answers)
        started = system.strovel_lines.count(GOTO_STARTED) > starts
        took.append(draw_menu(system, MENU_SECONDS, "of a power cycle %g s after a choice"
                              % delay))
        wait_keypad_quiet(system)
        print("power %g s after the choice%s: MENU drew the menu in %.2f s" % (
            delay, "" if started else " (before the GoTo)", took[-1]), flush=True)
    print("power: %d cycles, MENU drew the menu in %.2f s at most" % (len(took), max(took)),
          flush=True)


def run_silent(system, silences):
    play_station(system)
    took = []
    for seconds in silences:
        for cycle in (False, True):
            ready_to_choose(system)
            ended = tasks_ended(system)
            answers = choose_tunein(system, seconds)
            if cycle:
                power_cycle_after(system, 0.05)
            wait_for(lambda: tasks_ended(system) > ended, WAIT * 3, "the GoTo to end")
            wait_keypad_quiet(system)
            took.append(draw_menu(system, MENU_SECONDS, "of the end of the task (module silent "
                                  "%g s%s)" % (seconds, ", power cycle" if cycle else "")))
            wait_keypad_quiet(system)
            # The next choice finds the module answering.
            wait_module_answers(answers)
            print("module silent %g s%s: MENU drew the menu in %.2f s" % (
                seconds, " with a power cycle" if cycle else "", took[-1]), flush=True)
    print("silent: MENU drew the menu in %.2f s at most" % max(took), flush=True)


def restart_spirel(system):
    """spirel again, on the device tree of the one that ended."""
    system.spirel = system.start_process(
        "spirel", [os.path.join(system.build, "apps", "spirel", "spirel")],
        env=dict(os.environ, DEVICE_ROOT=system.module_trees()[-1]), keep=system.module_lines,
        shown=system.module_line_shown)


def lose_link(system, stop):
    """stop() ends what carries the module link; returns once strovel has
    lost it."""
    losses = system.strovel_lines.count(MODULE_LOST)
    stop()
    system.strovel_lines.wait(MODULE_LOST, WAIT, count=losses + 1)


def link_back(system, start):
    """start() brings the module link's carrier back; returns the number of
    strovel's lines before the one that says the link is back."""
    backs = system.strovel_lines.count(MODULE_BACK)
    start()
    system.strovel_lines.wait(MODULE_BACK, WAIT, count=backs + 1)
    with system.strovel_lines.changed:
        lines = system.strovel_lines.lines
        return max(i for i, line in enumerate(lines) if MODULE_BACK in line)


def list_tunein(system):
    """The keypad chooses TuneIn in the top menu and fetches its rows:
    "Local Radio" comes."""
    tuneins = system.bus_lines.count(shown_text("TuneIn"))
    rows = system.bus_lines.count(shown_text("Local Radio"))
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    system.bus_lines.wait(shown_text("TuneIn"), WAIT, count=tuneins + 1)
    wait_keypad_quiet(system)
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(shown_text("Local Radio"), WAIT, count=rows + 1)


def run_link(system):
    create_keypad_ui(system)
    open_menu(system)
    lose_link(system, lambda: system.spirel.send_signal(signal.SIGTERM))
    errors = system.bus_lines.count(shown_text(MODULE_GONE_ERROR))
    stopwatch = Stopwatch(system)
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    system.bus_lines.wait(shown_text(MODULE_GONE_ERROR), WAIT, count=errors + 1)
    shown = stopwatch.seconds()
    assert shown < MENU_SECONDS, "the error screen came %.2f s after the choice" % shown
    wait_keypad_quiet(system)
    took = draw_menu(system, MENU_SECONDS, "of a choice made with the module's link down")
    print("link down: the error screen in %.2f s, MENU drew the menu in %.2f s" % (shown, took),
          flush=True)
    # The module back, TuneIn lists its rows again.
    wait_keypad_quiet(system)
    link_back(system, lambda: restart_spirel(system))
    list_tunein(system)


def run_link_keys(system, rounds):
    create_keypad_ui(system)
    open_menu(system)
    lose_link(system, lambda: system.spirel.send_signal(signal.SIGTERM))
    # The keys' spacing is the sequence's own timing, not a wait for a
    # result.
    for _ in range(rounds):
        for event in (KEY_MENU, KEY_BACK, KEY_BACK):
            system.event(KEYPAD, event)
            time.sleep(KEYS_APART)
    wait_keypad_quiet(system)
    back = link_back(system, lambda: restart_spirel(system))
    stopwatch = Stopwatch(system)
    menus = system.bus_lines.count(shown_text("Menu"))
    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(shown_text("Menu"), WAIT, count=menus + 1)
    wait_keypad_quiet(system)
    request_list_page(system, MENU_SCREEN, 6)
    # TuneIn is chosen a second after MENU, as a person reads the menu first.
    time.sleep(max(0.0, TUNEIN_AFTER_MENU - stopwatch.seconds()))
    list_tunein(system)
    took = stopwatch.seconds()
    with system.strovel_lines.changed:
        play_views = sum(1 for line in system.strovel_lines.lines[back:]
                         if PLAY_VIEW_STARTED in line)
    assert play_views == 0, "%d play views the keypad asked for while the link was down were " \
        "brought after it came back" % play_views
    assert took < ROWS_SECONDS, "MENU and TuneIn listed its rows %.2f s after MENU (%.2f s " \
        "waiting for a processor not counted)" % (took, stopwatch.load())
    print("link-keys: %d rounds of MENU, Back, Back with the link down; after its return no "
          "play view of theirs, MENU and TuneIn listed its rows in %.2f s" % (rounds, took),
          flush=True)


def stop_module_stand_in(system):
    """The module's stand-in ends; spirel, which loses its device, ends
    with it."""
    system.spisim.send_signal(signal.SIGTERM)
    system.spisim.wait(WAIT)


def run_link_list(system):
    create_keypad_ui(system)
    open_menu(system)
    list_tunein(system)
    wait_keypad_quiet(system)
    enter_list(system, 0, "Harbour FM")  # Local Radio
    lose_link(system, lambda: stop_module_stand_in(system))
    errors = system.bus_lines.count(shown_text(MODULE_GONE_ERROR))
    stopwatch = Stopwatch(system)
    for event in (KEY_PAGE_BACK, KEY_PAGE_FORWARD):
        system.event(KEYPAD, event)
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(shown_text(MODULE_GONE_ERROR), WAIT, count=errors + 1)
    shown = stopwatch.seconds()
    assert shown < ERROR_SECONDS, "the error screen came %.2f s after the page keys" % shown
    wait_keypad_quiet(system)
    menus = system.bus_lines.count(shown_text("Menu"))
    system.event(KEYPAD, KEY_OK)
    system.bus_lines.wait(shown_text("Menu"), WAIT, count=menus + 1)
    wait_keypad_quiet(system)
    tuneins = system.bus_lines.count(shown_text("TuneIn"))
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(shown_text("TuneIn"), WAIT, count=tuneins + 1)
    wait_keypad_quiet(system)
    print("link-list: the module gone under TuneIn > Local Radio, the page keys and the row "
          "fetch drew the error screen in %.2f s; OK drew the top menu" % shown, flush=True)
    link_back(system, system.start_module)
    list_tunein(system)


def random_step(system, rng):
    """One of the keypad's doings: MENU, a page of the list, a choice of one
    of the first rows, or Back."""
    kind = rng.choice(("menu", "page", "choose", "choose", "back"))
    if kind == "menu":
        system.event(KEYPAD, KEY_MENU)
    elif kind == "page":
        request_list_page(system, MENU_SCREEN, 6)
    elif kind == "choose":
        choose_row(system, rng.randrange(6))
    else:
        system.event(KEYPAD, KEY_BACK)


def ended_while_down(lines):
    """Whether the power-down in strovel's lines ended a task (the module
    task logs its end as the power goes)."""
    down = next((i for i, line in enumerate(lines) if "POWERED_DOWN" in line), None)
    if down is None:
        return False
    for line in lines[down:]:
        if "POWERED_UP" in line:
            return False
        if "===== TASK DONE" in line:
            return True
    return False


def settled(system):
    """Whether the task processor is idle and the keypad waits for nothing."""
    return qio_read(system, TASK_PROC_STATE) == "idle" and \
        qio_read(system, UI_STATE) not in ("pending", "navigationPending")


def wait_settled(system, cycle, seed):
    """Until the tasks have ended and the keypad waits for nothing (a key
    the keypad's display held back across the power cycle may start a task
    after the power-up): a keypad still waiting once every task has ended is
    the fault."""
    end = time.monotonic() + WAIT
    while True:
        if settled(system):
            time.sleep(SETTLED_SECONDS)
            if settled(system):
                return
        if time.monotonic() > end:
            raise AssertionError("the keypad still waits %d s after power cycle %d (seed %d)"
                                 % (WAIT, cycle, seed))


def run_random(system, cycles, seed):
    """Each cycle: one to four of the keypad's doings, the power going 0 to
    0.5 s after the last; in half the cycles the module is silent from the
    last doing until after the power-off, so that its task is in hand."""
    print("random: seed %d" % seed, flush=True)
    rng = random.Random(seed)
    play_station(system)
    took = []
    in_hand = stalled = 0
    for cycle in range(cycles):
        steps = rng.randrange(1, 5)
        for _ in range(steps - 1):
            random_step(system, rng)
            time.sleep(rng.uniform(0, RANDOM_PAUSE))
        delay = rng.uniform(0, 0.5)
        answers = time.monotonic()
        if rng.random() < 0.5:
            answers = silence_module(system, delay + STALL_MARGIN)
            stalled += 1
        random_step(system, rng)
        seen = len(system.strovel_lines.lines)
        power_cycle_after(system, delay)
        with system.strovel_lines.changed:
            during = system.strovel_lines.lines[seen:]
        if ended_while_down(during):
            in_hand += 1
        wait_module_answers(answers)
        wait_settled(system, cycle + 1, seed)
        took.append(draw_menu(system, MENU_SECONDS, "of power cycle %d (seed %d)"
                              % (cycle + 1, seed)))
        wait_keypad_quiet(system)
    print("random: %d power cycles (%d on a silent module, %d ended a task on the module "
          "task), MENU drew the menu in %.2f s at most" % (len(took), stalled, in_hand, max(took)),
          flush=True)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=("power", "silent", "link", "link-keys", "link-list",
                                        "random"))
    parser.add_argument("--sweep", action="store_true")
    parser.add_argument("--natural", action="store_true",
                        help="power: the module answers the choice as it comes")
    parser.add_argument("--rounds", type=int, default=KEY_ROUNDS,
                        help="link-keys: the rounds of MENU, Back, Back")
    parser.add_argument("--cycles", type=int, default=RANDOM_CYCLES)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    env = None
    if args.run == "power":
        delays = SWEEP_DELAYS if args.sweep else POWER_DELAYS
        check = lambda system: run_power(system, delays, not args.natural)  # noqa: E731
    elif args.run == "silent":
        silences = SWEEP_SILENCES if args.sweep else SILENCES
        check = lambda system: run_silent(system, silences)  # noqa: E731
        env = {"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)}
    elif args.run == "link":
        check = run_link
    elif args.run == "link-keys":
        check = lambda system: run_link_keys(system, args.rounds)  # noqa: E731
    elif args.run == "link-list":
        check = run_link_list
    else:
        seed = args.seed if args.seed is not None else random.randrange(1 << 30)
        check = lambda system: run_random(system, args.cycles, seed)  # noqa: E731
    return run_test("test_pending_endings: " + args.run, "strovel-pending-", build, check,
                    STREAMS, strovel_env=env)


if __name__ == "__main__":
    sys.exit(main())
