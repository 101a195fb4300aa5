#!/usr/bin/env python3
"""Whatever a keypad asks for, its menu stands on a list of its own and
strovel goes on, on the whole system of sim/system/systemsim.py.

  module-gone   spirel ends, so strovel loses its module link; on a keypad
                that never browsed, MENU, then the keypad fetches the rows of
                its list: the top menu's rows come and strovel runs on.
  power-browse  on a fresh system the keypad opens the menu, vTuner and its
                list, goes Back twice (the second time out of the top menu to
                now playing, whose history is the top menu alone), presses
                MENU, and the power goes 0.15 s later while the GoHome behind
                MENU waits; after the power-up the keypad fetches the rows of
                its list: the top menu's rows come and strovel runs on.
  random        two keypads browse, page, choose, go Back out of the top menu
                to now playing, press MENU and take the menu over from each
                other at random while the power goes or spirel ends (and is
                started again within a second or so); at once after each
                such cycle, and again once the keys pressed after it are
                answered, strovel runs and MENU draws the top menu on each
                keypad, each key answered within 2 s and the top menu within
                2 s of the first key: nothing asked while the module was
                away holds it up (--cycles N, 200 by default; --seed S
                repeats a run).

Usage: test_keypad_sessions.py BUILD module-gone|power-browse|random [--cycles N] [--seed S]
"""
import argparse
import os
import random
import signal
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (ANSWER_PATH, DISPLAY_PATH, KEY_BACK, KEY_MENU, KEYPAD, LIST_KEYPAD,  # noqa: E402
                       LIST_SIZE, LIST_WINDOW, MENU_SCREEN, STROVEL, WAIT, qc, run_test,
                       wait_for, wait_keypad_quiet)
from keypad.screen import (INIT_DISPLAY, MENU, MM_NUM_AVAILABLE, NOW_PLAYING, TITLE_FIELD,  # noqa: E402
                           KeypadScreen)
from test_link_flood import MODULE_BACK, MODULE_LOST  # noqa: E402
from test_pending_endings import power_off, power_on, restart_spirel  # noqa: E402
from test_running import qio_read  # noqa: E402

STREAMS = "capp,cstreamer,csysproxy,csignal,cstrmtask,cstrmproc,cbcio=s"
KEYPADS = [KEYPAD, (0, 2, 5)]
KEY_OK, KEY_CHOOSE_ROW, KEY_PAGE_FORWARD = 37, 453, 41
TOP_MENU_TITLE = "Menu"
IN_USE_TITLE = "In Use"  # another keypad browses; OK takes the menu over
TOP_MENU_ROWS = ("Now Playing", "Party", "Pandora")
TOP_MENU_VTUNER_ROW = 5  # Now Playing, Party, Pandora, SiriusXM, TuneIn, vTuner
LIST_ROWS = 6
MENU_SECONDS = 2
# Where each keypad's UI and the task processor publish their states.
UI_STATE = "6.6.4.0.%d.%d.%d.1"
TASK_PROC_STATE = "6.6.4.0.0.1.115.1"
SETTLED_SECONDS = 0.3
RANDOM_CYCLES = 200
# How long a random step waits at most before the next one, and how long
# the power or the module stays away at most (s).
RANDOM_PAUSE = 0.8
AWAY_SECONDS = 1.2
# OK on the "In Use" screen (which replays the key that led there: Back may
# go to now playing), MENU there (which opens the list that plays), MENU
# again: no keypad needs more keys than these to reach the top menu.
MENU_KEYS = 5


class Keypads:
    """What each keypad shows, kept from the frames strovel sends it."""

    def __init__(self, system):
        self.system = system
        self.screens = {keypad: KeypadScreen() for keypad in KEYPADS}
        self.shown = {keypad: 0 for keypad in KEYPADS}  # screens each was switched to
        self.changed = threading.Condition()
        system.bus_devices.update(KEYPADS)  # they acknowledge what they are sent
        system.bus_watchers.append(self.watch)

    def watch(self, _, frame):
        if frame.target in self.screens:
            with self.changed:
                if self.keep(frame):
                    self.changed.notify_all()

    def keep(self, frame):
        """Keeps what a frame to a keypad changes of its display; whether it
        changed anything."""
        try:
            fields = frame.fields()
        except qc.FrameError:
            return False  # the bus thread logs it
        screen = self.screens[frame.target]
        if frame.type == qc.EVENT and fields["id"] == INIT_DISPLAY:
            screen.show(fields["data2"])
            self.shown[frame.target] += 1
        elif frame.type == qc.EVENT and fields["id"] == MM_NUM_AVAILABLE:
            screen.set_list_size(fields["data2"])
        elif frame.type == qc.SET and fields["source"] == DISPLAY_PATH and fields["count"] == 1:
            screen.apply(fields["data"])
        elif frame.type == qc.SET and fields["source"] == LIST_SIZE:
            screen.set_list_size(int.from_bytes(fields["data"], "little"))
        else:
            return False
        return True

    def title(self, keypad):
        screen = self.screens[keypad]
        return screen.fields.get(screen.current, {}).get(TITLE_FIELD, "").strip()

    def drawn(self, keypad):
        """Whether the screen shown has its title (now playing may have
        none: its fields come when they change)."""
        return self.screens[keypad].current == NOW_PLAYING or bool(self.title(keypad))

    def menu_rows(self, keypad):
        screen = self.screens[keypad]
        return [text.strip() for text, _ in screen.rows.values()]

    def wait(self, condition, seconds):
        """Until the condition holds of what the keypads show; False when it
        does not within the seconds."""
        with self.changed:
            return self.changed.wait_for(condition, seconds)


def key(system, keypad, event, d1=0, d2=0):
    system.event(keypad, event, d1, d2)


def fetch_rows(system, keypad, count=LIST_ROWS, wait_size=True):
    """What a keypad does to fetch the first rows of the list it shows:
    names itself as the browsing keypad, reads the list's size and, once
    it is answered (unless told not to wait: nothing is answered while the
    power is off), asks for the window."""
    word = (keypad[2], keypad[1], keypad[0], 0)
    answer = "%s <- " % qc.address_text(keypad)
    path = qc.path_text(LIST_SIZE)
    answered = sum(1 for line in list(system.bus_lines.lines) if answer in line and path in line)
    system.send(keypad, STROVEL, qc.SET, qc.set_body(LIST_KEYPAD, ANSWER_PATH, bytes(word)))
    system.send(keypad, STROVEL, qc.GET, qc.get_body(LIST_SIZE, ANSWER_PATH))
    if wait_size:
        wait_for(lambda: sum(1 for line in list(system.bus_lines.lines)
                             if answer in line and path in line) > answered, WAIT,
                 "the size of %s's list" % qc.address_text(keypad))
    window = (bytes([MENU_SCREEN, 0]) + (0).to_bytes(4, "little") +
              count.to_bytes(4, "little") + (0).to_bytes(2, "little") + bytes(keypad) + bytes([0]))
    system.send(keypad, STROVEL, qc.SET, qc.set_body(LIST_WINDOW, ANSWER_PATH, window))


def assert_running(system):
    for name in ("strovel", "busmerl"):
        assert system.running(name), "%s has ended" % name


def shows_top_menu(keypads, keypad):
    return keypads.screens[keypad].current == MENU and keypads.title(keypad) == TOP_MENU_TITLE


def check_top_menu_rows(system, keypads, keypad):
    """The keypad fetches its list's rows: the top menu's come."""
    fetch_rows(system, keypad)
    assert keypads.wait(lambda: set(TOP_MENU_ROWS) <= set(keypads.menu_rows(keypad)), WAIT), \
        "the keypad was not sent the top menu's rows (it shows %r)" % keypads.menu_rows(keypad)
    assert_running(system)


def start(system):
    keypads = Keypads(system)
    system.strovel_lines.wait("Streamer is READY", 30)
    return keypads


def run_module_gone(system):
    keypads = start(system)
    system.spirel.send_signal(signal.SIGTERM)
    system.strovel_lines.wait(MODULE_LOST, WAIT)
    key(system, KEYPAD, KEY_MENU)
    assert keypads.wait(lambda: keypads.screens[KEYPAD].current == MENU, WAIT), \
        "MENU did not show the menu screen"
    check_top_menu_rows(system, keypads, KEYPAD)


def ui_state(system, keypad):
    return qio_read(system, UI_STATE % keypad)


def wait_ui_state(system, keypad, state):
    wait_for(lambda: ui_state(system, keypad) == state, WAIT, "the keypad's UI to be " + state)


def run_power_browse(system):
    """The keypad's steps, each once strovel has taken the one before (a
    keypad that fetches its own rows holds its keys for a second after a
    list)."""
    keypads = start(system)
    key(system, KEYPAD, KEY_MENU)
    assert keypads.wait(lambda: shows_top_menu(keypads, KEYPAD), WAIT), "MENU drew no top menu"
    check_top_menu_rows(system, keypads, KEYPAD)
    wait_keypad_quiet(system)
    key(system, KEYPAD, KEY_CHOOSE_ROW, 0, TOP_MENU_VTUNER_ROW)
    assert keypads.wait(lambda: keypads.title(KEYPAD) == "vTuner", WAIT), "vTuner did not open"
    fetch_rows(system, KEYPAD)
    wait_keypad_quiet(system)
    wait_ui_state(system, KEYPAD, "menu")
    key(system, KEYPAD, KEY_BACK)
    assert keypads.wait(lambda: shows_top_menu(keypads, KEYPAD), WAIT), "Back drew no top menu"
    wait_ui_state(system, KEYPAD, "menu")
    key(system, KEYPAD, KEY_BACK)
    wait_ui_state(system, KEYPAD, "nowPlaying")
    # The play view the keypad asks for on its way to now playing holds the
    # GoHome behind MENU while the power goes. The pauses are the sequence's
    # own timing (the keypad's and the board's), not waits for a result:
    # what must come is waited for against a deadline below.
    key(system, KEYPAD, KEY_MENU)
    time.sleep(0.15)
    power_off(system)
    time.sleep(AWAY_SECONDS)
    power_on(system)
    time.sleep(0.3)
    check_top_menu_rows(system, keypads, KEYPAD)


# ---- random ---------------------------------------------------------------------


def random_step(system, rng):
    """One of a keypad's doings; "out" is Back out of the list to the top
    menu and on to now playing, then MENU."""
    keypad = rng.choice(KEYPADS)
    kind = rng.choice(("menu", "rows", "choose", "choose", "back", "out", "page", "ok"))
    if kind == "out":
        for event in (KEY_BACK, KEY_BACK, KEY_MENU):
            key(system, keypad, event)
            time.sleep(rng.uniform(0, RANDOM_PAUSE))
    elif kind == "menu":
        key(system, keypad, KEY_MENU)
    elif kind == "rows":
        fetch_rows(system, keypad, wait_size=False)
    elif kind == "choose":
        key(system, keypad, KEY_CHOOSE_ROW, 0, rng.randrange(LIST_ROWS))
    elif kind == "back":
        key(system, keypad, KEY_BACK)
    elif kind == "page":
        key(system, keypad, KEY_PAGE_FORWARD)
    else:
        key(system, keypad, KEY_OK)


def random_steps(system, rng, most):
    for _ in range(rng.randrange(most + 1)):
        random_step(system, rng)
        time.sleep(rng.uniform(0, RANDOM_PAUSE))


def settled(system, keypads):
    return qio_read(system, TASK_PROC_STATE) == "idle" and all(
        ui_state(system, keypad) not in ("pending", "navigationPending") for keypad in keypads)


def wait_settled(system, what, keypads=KEYPADS):
    """Until the tasks have ended and none of the keypads waits for an
    answer, for SETTLED_SECONDS on end."""
    end = time.monotonic() + WAIT
    while True:
        assert_running(system)
        if settled(system, keypads):
            time.sleep(SETTLED_SECONDS)
            if settled(system, keypads):
                return
        if time.monotonic() > end:
            raise AssertionError("a keypad still waits %d s after %s" % (WAIT, what))


def draw_top_menu(system, keypads, keypad, what):
    """MENU until the keypad shows the top menu, OK on the screen that says
    another keypad browses: each key is answered with a screen within 2 s,
    and the top menu comes within 2 s of the first key (the keys' answers
    added up, not the test's own waits for a quiet keypad between them).
    Answers the slowest key and the time to the top menu (s)."""
    slowest = to_top_menu = 0.0
    for _ in range(MENU_KEYS):
        event = KEY_OK if keypads.title(keypad) == IN_USE_TITLE else KEY_MENU
        with keypads.changed:
            shown = keypads.shown[keypad]
        started = time.monotonic()
        key(system, keypad, event)
        if not keypads.wait(lambda: keypads.shown[keypad] > shown and keypads.drawn(keypad),
                            MENU_SECONDS):
            raise AssertionError("%s: %s drew no screen within %g s of %s (it shows %r)" % (
                what, qc.address_text(keypad), MENU_SECONDS,
                "MENU" if event == KEY_MENU else "OK", keypads.title(keypad)))
        answered = time.monotonic() - started
        slowest = max(slowest, answered)
        to_top_menu += answered
        wait_keypad_quiet(system)
        if shows_top_menu(keypads, keypad):
            assert to_top_menu < MENU_SECONDS, "%s: %s drew the top menu %.2f s after the " \
                "first key" % (what, qc.address_text(keypad), to_top_menu)
            return slowest, to_top_menu
    raise AssertionError("%s: %d keys did not bring %s to the top menu (it shows %r)" % (
        what, MENU_KEYS, qc.address_text(keypad), keypads.title(keypad)))


def power_cycle(system, rng):
    power_off(system)
    random_steps(system, rng, 2)
    time.sleep(rng.uniform(0, AWAY_SECONDS))
    power_on(system)


def module_loss(system, rng):
    s = system.strovel_lines
    losses, returns = s.count(MODULE_LOST), s.count(MODULE_BACK)
    system.spirel.send_signal(signal.SIGTERM)
    s.wait(MODULE_LOST, WAIT, count=losses + 1)
    random_steps(system, rng, 3)
    time.sleep(rng.uniform(0, AWAY_SECONDS))
    restart_spirel(system)
    s.wait(MODULE_BACK, WAIT, count=returns + 1)


def run_random(system, cycles, seed):
    print("random: seed %d" % seed, flush=True)
    rng = random.Random(seed)
    keypads = start(system)
    for keypad in KEYPADS:
        draw_top_menu(system, keypads, keypad, "at the start")
    took, menus = [], []
    kinds = {"power": 0, "module": 0}
    for cycle in range(1, cycles + 1):
        random_steps(system, rng, 4)
        kind = rng.choice(sorted(kinds))
        kinds[kind] += 1
        (power_cycle if kind == "power" else module_loss)(system, rng)
        what = "cycle %d (%s, seed %d)" % (cycle, kind, seed)
        # At once, nothing the keypads asked while the module was away holds
        # MENU up; nor later, once the keys they press then are answered.
        draws = [draw_top_menu(system, keypads, keypad, "at once after " + what)
                 for keypad in KEYPADS]
        random_steps(system, rng, 2)
        wait_settled(system, what)
        draws += [draw_top_menu(system, keypads, keypad, what) for keypad in KEYPADS]
        took += [slowest for slowest, _ in draws]
        menus += [to_top_menu for _, to_top_menu in draws]
        assert_running(system)
    print("random: %d cycles (%d power cycles, %d module losses), strovel ran through all; "
          "MENU drew the top menu %d times on %d keypads, each key answered in %.2f s at most, "
          "each top menu within %.2f s of its first key"
          % (cycles, kinds["power"], kinds["module"], len(menus), len(KEYPADS), max(took),
             max(menus)), flush=True)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=("module-gone", "power-browse", "random"))
    parser.add_argument("--cycles", type=int, default=RANDOM_CYCLES)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    if args.run == "module-gone":
        check = run_module_gone
    elif args.run == "power-browse":
        check = run_power_browse
    else:
        seed = args.seed if args.seed is not None else random.randrange(1 << 30)
        check = lambda system: run_random(system, args.cycles, seed)  # noqa: E731
    return run_test("test_keypad_sessions: " + args.run, "strovel-sessions-",
                    os.path.abspath(args.build), check, STREAMS)


if __name__ == "__main__":
    sys.exit(main())
