#!/usr/bin/env python3
"""A long randomized run of the whole system of sim/system/systemsim.py, as
a house uses it on a bad day: nothing the keypads, the zone, the board's
power or the module's link do in any order ends a program or hangs one.

Two keypads browse every provider of the module's stand-in (sim/module/
menu.json) as people do: MENU, the rows of their list fetched, rows chosen
(each keypad goes round every provider's row of the top menu), pages
turned, Back, OK, stations played from TuneIn and vTuner. Between their
keys, at random moments and with random spacing: the board's power goes
and comes back 0.02 to 2 s later (SIGRTMIN+1, then SIGRTMIN, to strovel
and spirel, as the board sends them), the zone controller turns the zone
off and on 0.02 to 0.3 s apart (either way round), and the module's link is cut
(spirel ends) and comes back 0.2 to 3 s later; these overlap each other
and the keys. Now and then QIO writes TuneIn's record of the last station
played with the menu path of a folder (TuneIn's first row) or none (as a
station found by search is stored), its play id emptied: the next restore
of TuneIn fails its walk or goes by the station's URL at once.

Throughout, strovel, busmerl, authrel and (while the link stands) spirel
run, and strovel reports no broken check (program_health.py). At each
checkpoint (every --round actions, and at the end) the power and the link
come back, and then nothing hangs: strovel takes its module link again,
its task processor and both keypads settle, ECHO and QIO are answered,
and MENU brings each keypad to the top menu, whose rows come.

The run is drawn from a seeded random generator: the seed is printed, and
a failure names it with the action it came at and the actions before it.
The keys' moments depend on the machine's pace, so a replay by the seed
takes the same actions but may need several tries to meet the same fault.

  short  CTest's run: --actions actions (60 by default), a checkpoint
         every --round (30)
  long   actions until --minutes have passed (30 by default)

The seed is --seed, or SOAK_SEED from the environment, or drawn. A long run
by hand, in a network of its own so that other runs' programs stay out of
its ports (as CTest runs it), its output in a file:

  tests/scripts/own_loopback.sh python3 tests/system/test_soak.py build long \\
      --minutes 30 [--seed S] > soak.log 2>&1; grep "test_soak" soak.log

Usage: test_soak.py BUILD short|long [--seed S] [--actions N] [--minutes M] [--round N]
"""
import argparse
import collections
import os
import random
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (DEVICE, ECHO, ECHO_REPLY, KEY_BACK, KEY_MENU, MODULE_PORT,  # noqa: E402
                       SPISIM_READY, WAIT, has_client, listening, run_test)
from program_health import PROGRAMS, check_programs  # noqa: E402
from test_keypad_sessions import (IN_USE_TITLE, KEYPADS, TOP_MENU_ROWS, Keypads,  # noqa: E402
                                  fetch_rows, shows_top_menu)
from test_pending_endings import restart_spirel  # noqa: E402
from test_power_browse import spirel_waits_for_power  # noqa: E402
from test_restore_keys import FOLDER_PATH, TUNEIN_RESTORE_PLAY_ID  # noqa: E402
from test_running import (KEY_OFF, KEY_ON, TUNEIN_RESTORE_BREADCRUMB, bus_event,  # noqa: E402
                          qio_read)

SEED_VARIABLE = "SOAK_SEED"
STREAMS = "capp,cstreamer,csysproxy,csignal,cui,cstrmtask,cstrmproc=s"
SHORT_ACTIONS = 60
ROUND_ACTIONS = 30
LONG_MINUTES = 30
KEY_OK, KEY_CHOOSE_ROW = 37, 453
PAGE_KEYS = (41, 42)  # the next and the previous page
# The top menu: Now Playing, then Party and a row for each provider
# (Pandora, SiriusXM, TuneIn, vTuner, Media Server).
PROVIDER_ROWS = (1, 2, 3, 4, 5, 6)
TUNEIN_ROW, VTUNER_ROW = 4, 5
# Rows a keypad chooses at random: its page and one beyond it.
CHOSEN_ROWS = 7
# How often a step of a browse is Back rather than a row.
BACK_IN_BROWSE = 0.3
# In TuneIn and vTuner the first row opens the local stations, of which
# there are three (sim/module/menu.json).
LOCAL_STATIONS_ROW, LOCAL_STATIONS = 0, 3
# The spacing of a keypad's keys, and the disturbances' lengths (s).
KEY_GAP = (0.02, 0.6)
POWER_DOWN = (0.02, 2.0)
ZONE_PAIR = (0.02, 0.3)
LINK_DOWN = (0.2, 3.0)
# The actions and how often each is drawn.
WEIGHTS = {"browse": 4, "play": 2, "menu": 1, "rows": 1, "choose": 2, "page": 1, "back": 2,
           "ok": 1, "zone": 1, "power": 1, "link": 1, "record": 1}
# The menu paths QIO writes into TuneIn's record: a folder's, and none.
RECORD_PATHS = (FOLDER_PATH, "")
# How many of the last actions a failure names.
HISTORY = 12
# Where each keypad's UI and the task processor publish their states, and
# the states that wait for an answer.
UI_STATE = "6.6.4.0.%d.%d.%d.1"
TASK_PROC_STATE = "6.6.4.0.0.1.115.1"
WAITING_STATES = ("pending", "navigationPending")
# At a checkpoint: how long strovel may take to settle (its tasks' own
# time-outs end a task that waits on a module gone meanwhile within a
# minute), and to stay settled to count.
SETTLE_LIMIT = 90
SETTLED_SECONDS = 0.5
# MENU, or OK on the screen that says another keypad browses: no keypad
# needs more keys than these to reach the top menu.
MENU_KEYS = 5
# What the run keeps of the programs' lines once a checkpoint has passed.
KEPT_LINES = 2000
POWERED_DOWN, POWERED_UP = "streamerMain: POWERED_DOWN", "streamerMain: POWERED_UP"


class Soak:
    """The run's state: the power, the link, what is due to come back and
    when, and what was done so far."""

    def __init__(self, system, seed):
        self.system = system
        self.seed = seed
        self.rng = random.Random(seed)
        self.keypads = Keypads(system)
        self.provider_turn = {keypad: 0 for keypad in KEYPADS}
        self.powered = True
        self.linked = True
        self.due = {}  # "power" or "link": the moment it comes back
        self.actions = 0
        self.history = collections.deque(maxlen=HISTORY)
        self.counts = collections.Counter()
        self.looked_at = 0  # strovel's lines looked at for a fatal report

    # ---- the checks ----------------------------------------------------------

    def check(self, what):
        """Every program that should run does, and strovel has reported no
        broken check."""
        names = PROGRAMS if self.linked else tuple(n for n in PROGRAMS if n != "spirel")
        try:
            self.looked_at = check_programs(self.system, what, names, self.looked_at)
        except AssertionError as error:
            raise AssertionError(self.context(error))

    def context(self, error):
        return "%s\n(seed %d, action %d; the last actions: %s)" % (
            error, self.seed, self.actions, "; ".join(self.history))

    def wait(self, what, condition, seconds=WAIT):
        """Until the condition holds, the programs checked meanwhile."""
        end = time.monotonic() + seconds
        while True:
            self.check(what)
            try:
                met = condition()
            except AssertionError as error:
                # A program that ended meanwhile (QIO unanswered) is the fault.
                self.check(what)
                raise AssertionError(self.context("%s: %s" % (what, error)))
            if met:
                return
            if time.monotonic() > end:
                raise AssertionError(self.context("%s: not within %d s" % (what, seconds)))
            time.sleep(0.05)

    # ---- time, with what is due meanwhile ---------------------------------------

    def pause(self, seconds):
        """The seconds pass; the power and the link come back as they are
        due meanwhile."""
        end = time.monotonic() + seconds
        while True:
            self.bring_back_due()
            self.check("while waiting")
            left = end - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(left, 0.05))

    def bring_back_due(self, everything=False):
        now = time.monotonic()
        for what, moment in sorted(self.due.items(), key=lambda item: item[1]):
            if everything or moment <= now:
                del self.due[what]
                (self.power_up if what == "power" else self.link_back)()

    def gap(self):
        self.pause(self.rng.uniform(*KEY_GAP))

    # ---- the keypads -------------------------------------------------------------

    def key(self, keypad, event, d1=0, d2=0):
        self.system.event(keypad, event, d1, d2)

    def choose(self, keypad, row):
        self.key(keypad, KEY_CHOOSE_ROW, 0, row)

    def rows(self, keypad):
        # Nothing is answered while the power is off: the keypad asks all
        # the same, without waiting for the list's size.
        fetch_rows(self.system, keypad, wait_size=False)

    def open_menu(self, keypad):
        self.key(keypad, KEY_MENU)
        self.gap()
        self.rows(keypad)
        self.gap()

    def browse(self, keypad):
        """MENU, the keypad's next provider, and up to three steps on from
        it, each a row chosen or, now and then, Back."""
        turn = self.provider_turn[keypad]
        self.provider_turn[keypad] = turn + 1
        self.open_menu(keypad)
        self.choose(keypad, PROVIDER_ROWS[turn % len(PROVIDER_ROWS)])
        for _ in range(self.rng.randrange(4)):
            self.gap()
            self.rows(keypad)
            self.gap()
            if self.rng.random() < BACK_IN_BROWSE:
                self.key(keypad, KEY_BACK)
            else:
                self.choose(keypad, self.rng.randrange(CHOSEN_ROWS))

    def play(self, keypad):
        """MENU, TuneIn or vTuner, its local stations, one of them."""
        self.open_menu(keypad)
        self.choose(keypad, self.rng.choice((TUNEIN_ROW, VTUNER_ROW)))
        self.gap()
        self.rows(keypad)
        self.gap()
        self.choose(keypad, LOCAL_STATIONS_ROW)
        self.gap()
        self.rows(keypad)
        self.gap()
        self.choose(keypad, self.rng.randrange(LOCAL_STATIONS))

    def keypad_action(self, kind, keypad):
        if kind == "browse":
            self.browse(keypad)
        elif kind == "play":
            self.play(keypad)
        elif kind == "menu":
            self.key(keypad, KEY_MENU)
        elif kind == "rows":
            self.rows(keypad)
        elif kind == "choose":
            self.choose(keypad, self.rng.randrange(CHOSEN_ROWS))
        elif kind == "page":
            self.key(keypad, self.rng.choice(PAGE_KEYS))
        elif kind == "back":
            self.key(keypad, KEY_BACK)
        else:
            self.key(keypad, KEY_OK)

    # ---- the zone, the power, the link ------------------------------------------

    def zone_pair(self, keys, spacing):
        """OFF and ON, or ON and OFF, which leaves the zone off until the
        next pair: a keypad's choice of a provider then restores it."""
        bus_event(self.system, keys[0])
        # The pair's spacing is the zone controller's own timing.
        time.sleep(spacing)
        bus_event(self.system, keys[1])
        return "zone %s, %s %.2f s later" % (("ON" if keys[0] == KEY_ON else "OFF"),
                                            ("ON" if keys[1] == KEY_ON else "OFF"), spacing)

    def spirel_runs(self):
        return self.linked and self.system.spirel.poll() is None

    def power_down(self, length):
        lines = self.system.strovel_lines
        downs = lines.count(POWERED_DOWN)
        self.system.power(["off"])
        self.wait("strovel's power-down", lambda: lines.count(POWERED_DOWN) > downs)
        # The power-up must not reach spirel before its power-down has:
        # both pending at once, the lower-numbered power-up would be taken
        # first.
        if self.spirel_runs():
            self.wait("spirel's power-down", lambda: spirel_waits_for_power(self.system))
        self.powered = False
        self.due["power"] = time.monotonic() + length

    def power_up(self):
        lines = self.system.strovel_lines
        ups = lines.count(POWERED_UP)
        self.system.power(["on"])
        self.wait("strovel's power-up", lambda: lines.count(POWERED_UP) > ups)
        self.powered = True

    def cut_link(self, length):
        self.linked = False
        self.system.spirel.send_signal(signal.SIGTERM)
        self.system.spirel.wait(WAIT)
        self.due["link"] = time.monotonic() + length

    def link_back(self):
        restart_spirel(self.system)
        self.linked = True
        # A power signal before spirel has set up its own would end it.
        self.wait("spirel's start", lambda: listening(MODULE_PORT))

    def write_record(self, path):
        """TuneIn's record gets the menu path and no play id. Written with
        the power on only, each write answered before the next action: an
        answer still on its way would be taken for a later read's."""
        for leaf, value in ((TUNEIN_RESTORE_BREADCRUMB, path), (TUNEIN_RESTORE_PLAY_ID, "")):
            lines = self.system.qio_lines
            answers = len(lines.lines)
            self.system.qio_command("W %s %s" % (leaf, value))
            self.wait("QIO's answer to a write", lambda: len(lines.lines) > answers)

    def disturbance(self, kind):
        """The zone, the power, the link or the record, as kind names it;
        answers what was done, or None for a power or a link already away
        (or a record written with the power away). What it takes is drawn
        all the same, so that a seed draws the same run whatever the
        machine's pace."""
        zone_keys = self.rng.choice(((KEY_OFF, KEY_ON), (KEY_ON, KEY_OFF)))
        spacing = self.rng.uniform(*ZONE_PAIR)
        path = self.rng.choice(RECORD_PATHS)
        length = self.rng.uniform(*(POWER_DOWN if kind == "power" else LINK_DOWN))
        if kind == "zone":
            return self.zone_pair(zone_keys, spacing)
        if kind == "record" and self.powered:
            self.write_record(path)
            return "TuneIn's record: menu path %r" % path
        if kind == "power" and self.powered:
            self.power_down(length)
            return "power down for %.2f s" % length
        if kind == "link" and self.linked:
            self.cut_link(length)
            return "link cut for %.2f s" % length
        return None

    # ---- the run -------------------------------------------------------------------

    def action(self):
        kinds = sorted(WEIGHTS)
        kind = self.rng.choices(kinds, [WEIGHTS[k] for k in kinds])[0]
        keypad = self.rng.choice(KEYPADS)
        self.actions += 1
        if kind in ("zone", "power", "link", "record"):
            done = self.disturbance(kind)
            self.history.append(done or "%s (not now)" % kind)
        else:
            self.history.append("%s on %d:%d:%d" % ((kind,) + keypad))
            self.keypad_action(kind, keypad)
        self.counts[kind] += 1
        self.gap()

    def settled(self):
        return qio_read(self.system, TASK_PROC_STATE) == "idle" and all(
            qio_read(self.system, UI_STATE % keypad) not in WAITING_STATES
            for keypad in KEYPADS)

    def wait_settled(self):
        """Until the task processor is idle and no keypad waits for an
        answer, SETTLED_SECONDS on end; answers the seconds it took."""
        start = time.monotonic()
        calm_since = [None]

        def calm():
            if not self.settled():
                calm_since[0] = None
                return False
            calm_since[0] = calm_since[0] or time.monotonic()
            return time.monotonic() - calm_since[0] >= SETTLED_SECONDS
        self.wait("strovel's tasks and keypads settling", calm, SETTLE_LIMIT)
        return time.monotonic() - start

    def echo_answered(self):
        lines = self.system.bus_lines
        replies = lines.count("event %d " % ECHO_REPLY)
        self.system.event(DEVICE, ECHO)
        self.wait("ECHO's answer", lambda: lines.count("event %d " % ECHO_REPLY) > replies)

    def reach_top_menu(self, keypad):
        """MENU (OK on the screen that says another keypad browses) until
        the keypad shows the top menu; then its rows come."""
        keypads = self.keypads
        for _ in range(MENU_KEYS):
            event = KEY_OK if keypads.title(keypad) == IN_USE_TITLE else KEY_MENU
            with keypads.changed:
                shown = keypads.shown[keypad]
            self.key(keypad, event)
            self.wait("a screen for %d:%d:%d's key" % keypad,
                      lambda: keypads.shown[keypad] > shown and keypads.drawn(keypad))
            # The rest of the screen's frames come right after its first.
            time.sleep(SETTLED_SECONDS)
            if shows_top_menu(keypads, keypad):
                break
        else:
            raise AssertionError(self.context("%d keys did not bring %d:%d:%d to the top menu "
                                              "(it shows %r)" % ((MENU_KEYS,) + keypad +
                                                                 (keypads.title(keypad),))))
        fetch_rows(self.system, keypad)
        self.wait("the top menu's rows on %d:%d:%d" % keypad,
                  lambda: set(TOP_MENU_ROWS) <= set(keypads.menu_rows(keypad)))

    def checkpoint(self, number):
        self.history.append("checkpoint %d" % number)
        self.bring_back_due(everything=True)
        self.wait("strovel's module link", lambda: has_client(MODULE_PORT), SETTLE_LIMIT)
        took = self.wait_settled()
        self.echo_answered()
        for keypad in KEYPADS:
            self.reach_top_menu(keypad)
        self.check("at checkpoint %d" % number)
        forget_old_lines(self.system)
        self.looked_at = 0
        print("test_soak: checkpoint %d after %d actions (%s): settled in %.1f s, every program "
              "runs, both keypads at the top menu" % (number, self.actions, self.count_text(),
                                                      took), flush=True)

    def count_text(self):
        return ", ".join("%s %d" % (kind, self.counts[kind]) for kind in sorted(self.counts))


def forget_old_lines(system):
    """Keeps the run's memory bounded: once a checkpoint has looked at them,
    the programs' older lines go (no wait is under way then), but for the
    module stand-in's lines that name its device tree, where spirel starts
    again."""
    for lines in (system.strovel_lines, system.module_lines, system.bus_lines, system.qio_lines):
        with lines.changed:
            trees = [line for line in lines.lines[:-KEPT_LINES] if line.startswith(SPISIM_READY)]
            lines.lines[:-KEPT_LINES] = trees
    del system.keypad_shown[:-KEPT_LINES]
    del system.echo_replies[:-KEPT_LINES]


def run(system, seed, actions, minutes, round_actions):
    system.strovel_lines.wait("Streamer is READY", 30)
    soak = Soak(system, seed)
    for keypad in KEYPADS:
        soak.reach_top_menu(keypad)
    start = time.monotonic()
    checkpoints = 0

    def more():
        if minutes is not None:
            return time.monotonic() - start < minutes * 60
        return soak.actions < actions
    while more():
        soak.action()
        if soak.actions % round_actions == 0:
            checkpoints += 1
            soak.checkpoint(checkpoints)
    if soak.actions % round_actions != 0:
        checkpoints += 1
        soak.checkpoint(checkpoints)
    print("test_soak: seed %d: %d actions in %.1f min (%s), %d checkpoints: no program ended, "
          "no fatal report, nothing hung" % (seed, soak.actions, (time.monotonic() - start) / 60,
                                             soak.count_text(), checkpoints), flush=True)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("run", choices=("short", "long"))
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--actions", type=int, default=SHORT_ACTIONS)
    parser.add_argument("--minutes", type=float, default=LONG_MINUTES)
    parser.add_argument("--round", type=int, default=ROUND_ACTIONS)
    args = parser.parse_args()
    seed = args.seed
    if seed is None and os.environ.get(SEED_VARIABLE):
        seed = int(os.environ[SEED_VARIABLE])
    if seed is None:
        seed = random.randrange(1 << 30)
    minutes = args.minutes if args.run == "long" else None
    print("test_soak: %s run, seed %d (--seed %d or %s=%d replays it)"
          % (args.run, seed, seed, SEED_VARIABLE, seed), flush=True)
    return run_test("test_soak (seed %d)" % seed, "strovel-soak-", os.path.abspath(args.build),
                    lambda system: run(system, seed, args.actions, minutes, args.round),
                    STREAMS)


if __name__ == "__main__":
    sys.exit(main())
