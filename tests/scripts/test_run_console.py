#!/usr/bin/env python3
"""make run's console beyond the README's walk, and when something goes
wrong, driven as a user drives it (make run on a pseudo-terminal, as
test_try_the_device.py does):

- MODULE_MENU names the simulated module's menu: a changed row shows in
  `list`; a menu file that cannot be loaded stops make run at once with one
  line on standard error naming it;
- `echo` and `capability` print strovel's answer on one line;
- a text with a line break is drawn as the keypad draws it (the error
  screen: "Error 105", a line break, the message), no control character
  reaching the terminal;
- a command given wrongly is refused on standard error with its usage, and
  nothing is sent: `list` past the list shown names the list's size;
- the AirPlay sender's volume reaches the zones but for the module's echo
  of strovel's level and within a second of a level from the bus;
- a second make run while one runs names each busy port and the process that
  holds it on one line on standard error, its console ends with status 1 at
  once and make adds its own line;
- each program that ends is reported on one line (name, signal or exit
  status, and the last line it wrote to standard error when that came just
  before its end), reaped, and no longer listed by pids; busmerl ends when
  strovel goes, and the console says so; commands that need an ended program
  say so instead of going nowhere; strovel's loss of its module link and
  its return are each said on one line; with the module gone, a choice of
  one of the module's rows draws the error screen, and MENU the menu;
- Ctrl-C stops everything without a line about the programs the console
  stops, and make run ends with status 130; SIGTERM with 143;
- the terminal the console reads, closed without a hang-up signal while the
  system starts or once the console takes commands, stops everything as
  quit does; the console killed outright takes every program with it;
- quit while an online update runs says that it goes on and how to see it,
  with a command that lists the update, not itself, while it runs and no
  longer once it has ended; the update runs on in the run's device tree, which goes once
  it has ended, leaving nothing in TMPDIR;
- every line of make's and the console's own output that the README quotes
  in its prose (Try the device runs its fenced blocks) is printed.

Usage: test_run_console.py BUILD
"""
import contextlib
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_try_the_device import (MAKE_RUN, OWN_WRITERS, REPO, START_WAIT, WAIT,  # noqa: E402
                                 Device, make_environment, matches, quoted_lines)
sys.path.insert(0, os.path.join(REPO, "sim", "system"))
from systemsim import LAST_ERROR_AGE, TREE_PREFIX  # noqa: E402

READY = "systemsim:   quit             stop everything"
KEY_CHOOSE_ROW = 453
PORTS = {9620: "strovel", 9650: "strovel", 9680: "spirel", 9690: "authrel_sim"}
# The old console waited 60 s in silence before it said that the ports were
# in use; the answer now comes at once. The bound is on the console's part
# of the run, from the last line make run prints before it starts the
# console: make's own steps before it (the build's check of a built tree)
# take what a loaded machine makes them. It sits far above what the console
# takes and below the old wait; a run that takes longer than RUN_TIME_LIMIT
# has hung.
SECOND_RUN_WAIT = 45
RUN_TIME_LIMIT = 240
CONSOLE_STARTS = "Built programs:"
PROGRAMS = ("strovel", "busmerl", "spirel", "authrel")
# How long every process of a run may take to end once the console's
# terminal is closed or the console is killed: they take well under a
# second, and this bound leaves room for a loaded machine.
END_WAIT = 10
# How long after a level from the bus strovel keeps the AirPlay sender's
# volume reports from the zones.
BUS_LEVEL_QUIET = 1
# The module's menu with a row of TuneIn's first list renamed.
MENU = os.path.join(REPO, "sim", "module", "menu.json")
ROW, RENAMED_ROW = "Local Radio", "Renamed Radio"
TUNEIN_ROW = 4  # of the top menu
# The top menu's rows that the module lists, and the error screen a choice
# of one draws while the module is gone, within FAILURE_SECONDS.
MODULE_ROWS = ((2, "Pandora"), (3, "SiriusXM"), (TUNEIN_ROW, "TuneIn"), (5, "vTuner"))
MODULE_GONE_ERROR = "keypad: | Error 105 "
FAILURE_SECONDS = 2
# busmerl complains on standard error as it starts (no audio chip here).
BUSMERL_START_ERROR = "busmerl: cerror ... I2C: cannot open"
# The frames the console sends onto the bus, as RUN_TRACE=bus shows them
# (besides the acknowledgements of what strovel sends the keypad); the
# window of a list the keypad asks for.
SENT_FRAME = "bus: -> "
SENT_ACK = "bus: -> ack "
LIST_WINDOW_SET = " 6.3.5.2.15.1 <- "
MODULE_PORT = 9680
LINK_LOST = "systemsim: strovel lost its module link (127.0.0.1:%d)" % MODULE_PORT
LINK_BACK = "systemsim: strovel has its module link again (127.0.0.1:%d)" % MODULE_PORT
# Commands given wrongly, each with the one line that refuses it.
KEY_USAGE = "usage: key N [D1 [D2]], each from 0 to 65535"
VOLUME_USAGE = "usage: volume up|down|N, N from 0 to 100"
LIST_USAGE = "usage: list [N], N from 1 to the size of the list shown (default 6)"
REFUSALS = [
    ("key abc", "key: abc is not a number; " + KEY_USAGE),
    ("key", "key: too few arguments; " + KEY_USAGE),
    ("key 99999999", "key: 99999999 is out of range; " + KEY_USAGE),
    ("key 37 0 0 0", "key: too many arguments; " + KEY_USAGE),
    ("qio", "qio: too few arguments; usage: qio LINE"),
    ("volume 150", "volume: 150 is out of range; " + VOLUME_USAGE),
    ("volume -5", "volume: -5 is out of range; " + VOLUME_USAGE),
    ("list 0", "list: 0 is out of range; " + LIST_USAGE),
    ("power up", "power: up is neither off nor on; usage: power off|on"),
    ("zone", "zone: too few arguments; usage: zone off|on"),
    ("zone up", "zone: up is neither off nor on; usage: zone off|on"),
    ("zone off now", "zone: too many arguments; usage: zone off|on"),
    ("pids all", "pids: takes no arguments; usage: pids"),
    ("frobnicate", "unknown command frobnicate; type help"),
]


# Every line make run printed in this test, to hold the README's quotes to.
seen_lines = []


def timed_lines(stream, lines):
    """Reads the stream to its end into lines: (when it came, the line) each."""
    for line in stream:
        lines.append((time.monotonic(), line.decode(errors="replace").rstrip("\n")))


def short_run(build, env=None):
    """A make run that is to end at once: its status and its two outputs as
    lists of lines."""
    start = time.monotonic()
    run = subprocess.Popen(MAKE_RUN + ["BUILD=" + build], cwd=REPO, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=make_environment(env))
    timed_out, timed_err = [], []
    readers = [threading.Thread(target=timed_lines, args=pair)
               for pair in ((run.stdout, timed_out), (run.stderr, timed_err))]
    for reader in readers:
        reader.start()
    try:
        run.wait(timeout=RUN_TIME_LIMIT)
    except subprocess.TimeoutExpired:
        run.kill()
        raise
    finally:
        ended = time.monotonic()
        for reader in readers:
            reader.join()
        run.stdout.close()
        run.stderr.close()
    out, err = ([line for _, line in timed] for timed in (timed_out, timed_err))
    print("\n".join(out + err), flush=True)
    seen_lines.extend(out + err)
    console_start = next((when for when, line in timed_out if line == CONSOLE_STARTS), None)
    assert console_start is not None, "make run did not start the console: %s" % (out + err)
    assert ended - console_start < SECOND_RUN_WAIT, \
        "the console took %.1f s, as long as the old one's wait (the run %.1f s)" \
        % (ended - console_start, ended - start)
    return run.returncode, out, err


def ended_as_make_reports(status, err, console_status):
    """make's status and its own last line on standard error for a console
    that ended with the status."""
    assert status == 2, "make run ended with status %d" % status
    assert err and err[-1].startswith("make: *** [Makefile:") \
        and err[-1].endswith(": run] Error %d" % console_status), "make's line: %s" % err


def check_unusable_menus(build, folder):
    """A menu file the module cannot load stops make run before anything
    starts, with one line on standard error that names the file."""
    not_json = os.path.join(folder, "not-json.json")
    with open(not_json, "w") as menu:
        menu.write("not a menu\n")
    for name, path, reason in (("missing", os.path.join(folder, "missing.json"),
                                "No such file or directory"),
                               ("not JSON", not_json, "Expecting value")):
        status, out, err = short_run(build, {"MODULE_MENU": path})
        ended_as_make_reports(status, err, 1)
        assert len(err) == 2 and err[0].startswith("systemsim: FAILED: ") and path in err[0] \
            and reason in err[0], "%s menu: %s" % (name, err)
        assert not [line for line in out if "FAILED" in line or line.startswith("spisim")], \
            "%s menu: %s" % (name, out)


def check_second_run(build):
    """A second make run while the first runs."""
    status, out, err = short_run(build)
    ended_as_make_reports(status, err, 1)
    assert not [line for line in out if "FAILED" in line], out
    assert len(err) == 2 and err[0].startswith("systemsim: FAILED: "), err
    assert not [line for line in out + err if "systemsim: systemsim:" in line], "a doubled prefix"
    for port, holder in PORTS.items():
        assert re.search(r"%d \(\w+\) held by %s \(pid \d+\)" % (port, holder), err[0]), \
            "port %d and %s are not named: %s" % (port, holder, err[0])


def check_answers(device):
    """echo and capability print strovel's answer on the bus."""
    for command, answer in (("echo", "bus: strovel answers ECHO_REPLY to 0:0:127"),
                            ("capability",
                             'bus: strovel answers the capability text "L" to 125:0:121')):
        device.console.skip_to_end()
        device.type(command)
        device.console.expect(answer)


def check_changed_menu(device):
    """The module browses the menu MODULE_MENU named: TuneIn's list shows
    the renamed row."""
    for command, shown in (("key 328", "keypad: | Menu "), ("list", "keypad: |   TuneIn "),
                           ("key %d 0 %d" % (KEY_CHOOSE_ROW, TUNEIN_ROW), "keypad: | TuneIn "),
                           ("list", "keypad: | > %s " % RENAMED_ROW)):
        device.console.skip_to_end()
        device.type(command)
        device.console.expect(shown)
    assert not [line for line in device.console.lines if "| > %s " % ROW in line], \
        "the module's own menu shows"


def check_error_screen(device):
    """The error screen, whose text holds a carriage return and a line
    feed, is drawn whole: the error number on a line of its own inside the
    box, the message below it, and no control character on the terminal. The
    module drops its list position, so that strovel cannot choose the row."""
    device.console.skip_to_end()
    device.type("module data no-listpos")
    device.console.expect("spisim: module 0: OK")
    device.type("key %d 0 1" % KEY_CHOOSE_ROW)
    box = ["keypad: +- info -----------------------------+",
           "keypad: | Error                              |",
           "keypad: +------------------------------------+",
           "keypad: | Error 105                          |",
           "keypad: | Unable to browse content.          |",
           "keypad: | Please try again.                  |",
           "keypad: +------------------------------------+",
           "keypad: | [OK]                               |",
           "keypad: +------------------------------------+"]
    for line in box[3], box[-2], box[-1]:  # the number, the button, the box's end
        device.console.expect(line)
    with device.console.changed:
        lines = device.console.lines[device.console.start:]
    shown = [line for line in lines if line.startswith("keypad: ")]
    assert any(shown[at:at + len(box)] == box for at in range(len(shown))), \
        "the error screen:\n" + "\n".join(shown)
    raw = [line for line in lines if any(ord(char) < 0x20 for char in line)]
    assert not raw, "control characters reach the terminal: %r" % raw
    device.type("key 37")  # OK answers the error screen


def check_refusals(device):
    """Each command given wrongly is refused on one line on standard error,
    naming the command and its usage, and sends nothing: the only frame that
    goes out is that of the echo after them. list past the list shown
    names its size, and asks for no rows."""
    device.console.skip_to_end()
    device.errors.skip_to_end()
    for command, refusal in REFUSALS:
        device.type(command)
        device.errors.expect("systemsim: " + refusal)
    device.type("echo")
    device.console.expect("bus: strovel answers ECHO_REPLY to 0:0:127")
    with device.console.changed:
        sent = [line for line in device.console.lines[device.console.start:]
                if (line.startswith(SENT_FRAME) and not line.startswith(SENT_ACK))
                or "VOLUME_SYNC" in line]
    assert len(sent) == 1 and "event 480 " in sent[0], "sent besides the echo: %s" % sent
    with device.errors.changed:
        refused = device.errors.lines[device.errors.start:]
    assert refused == ["systemsim: " + refusal for _, refusal in REFUSALS], refused

    # TuneIn's list (check_changed_menu shows it) has two rows.
    device.console.skip_to_end()
    device.type("list 3")
    device.errors.expect("systemsim: list: 3 is out of range: the list shown has 2 rows (1 to 2); "
                         + LIST_USAGE)
    device.type("echo")
    device.console.expect("bus: strovel answers ECHO_REPLY to 0:0:127")
    with device.console.changed:
        windows = [line for line in device.console.lines[device.console.start:]
                   if line.startswith(SENT_FRAME) and LIST_WINDOW_SET in line]
    assert not windows, "list 3 asked for rows: %s" % windows


def check_old_error_line_left_out(device):
    """A program that ends long after its last error line is reported
    without it: busmerl's start-up complaint did not end it."""
    with device.console.changed:  # it came before the console took commands
        assert any(matches(BUSMERL_START_ERROR, line) for line in device.console.lines), \
            "busmerl did not complain as it started"
    seen = time.monotonic()  # the console had the line by then
    running = expect_pids(device, PROGRAMS)
    time.sleep(max(0, seen + LAST_ERROR_AGE + 1 - time.monotonic()))
    device.console.skip_to_end()
    os.kill(running["busmerl"], signal.SIGKILL)
    expect_end(device, "busmerl", running["busmerl"], "by signal SIGKILL", exact=True)


def check_quiet_interrupt(device):
    """Ctrl-C on make run's terminal: every program stops, the console says
    nothing of them, and make run ends with 130."""
    running = expect_pids(device, ("strovel", "spirel", "authrel"))
    # Ctrl-C reaches the terminal's foreground group: the console alone, so
    # that no program ends before the console has begun to stop it.
    terminal_group = os.getpgid(device.pid)
    reached = [name for name, pid in running.items() if os.getpgid(pid) == terminal_group]
    assert not reached, "Ctrl-C on make run's terminal reaches %s too" % reached
    device.console.skip_to_end()
    start = device.console.start
    device.errors.skip_to_end()
    os.write(device.fd, b"\x03")
    status = device.wait_stopped()
    assert status == 130, "make run ended with status %d after Ctrl-C" % status
    with device.console.changed:
        device.console.changed.wait_for(lambda: device.console.ended, WAIT)
        said = [line for line in device.console.lines[start:]
                if " ended " in line or "FAILED" in line or "module link" in line]
    with device.errors.changed:
        device.errors.changed.wait_for(lambda: device.errors.ended, WAIT)
        errors = device.errors.lines[device.errors.start:]
    assert not said, "after Ctrl-C: %s" % said
    # make's own line, and nothing of the console's.
    assert len(errors) == 1 and errors[0].startswith("make: *** ") \
        and errors[0].endswith(" Error 130"), "after Ctrl-C, on standard error: %s" % errors


def expect_pids(device, names):
    """What pids lists once it has listed every one of the names (and only
    them): each program's process id by name."""
    device.console.skip_to_end()
    device.type("pids")
    deadline = time.monotonic() + WAIT
    while True:
        with device.console.changed:
            text = "\n".join(device.console.lines[device.console.start:])
        listed = {name: int(pid) for name, pid in
                  re.findall(r"^systemsim: (\w+) +(\d+)$", text, re.MULTILINE)}
        done = sorted(listed) == sorted(names) and (names or "systemsim: no program runs" in text)
        if done:
            return listed
        assert time.monotonic() < deadline, "pids lists %s, not %s" % (sorted(listed), names)
        time.sleep(0.05)


def expect_end(device, name, pid, how, error_line=False, exact=False):
    """The one line that reports a program's end (with nothing after how it
    ended when exact); the program is reaped by then."""
    line = "systemsim: %s (pid %d) ended %s" % (name, pid, how)
    # Programs that end together are reported in either order.
    with device.console.changed:
        device.console.cursors.clear()
    device.console.expect(line + ("; its last error line: ..." if error_line else ""))
    if exact:
        with device.console.changed:
            reported = [text for text in device.console.lines[device.console.start:]
                        if text.startswith(line)]
        assert reported == [line], "%s's end: %s" % (name, reported)
    assert not os.path.exists("/proc/%d" % pid), "%s is not reaped" % name


def check_ends(device):
    running = expect_pids(device, PROGRAMS)

    device.console.skip_to_end()
    os.kill(running["spirel"], signal.SIGTERM)
    expect_end(device, "spirel", running["spirel"], "by signal SIGTERM")
    # strovel's module link went with spirel, which may be said before or
    # after spirel's end, once.
    with device.console.changed:
        device.console.cursors.clear()
    device.console.expect(LINK_LOST)
    with device.console.changed:
        said = [line for line in device.console.lines[device.console.start:]
                if "module link" in line]
    assert said == [LINK_LOST], "the module link's loss: %s" % said
    expect_pids(device, ("strovel", "busmerl", "authrel"))
    check_module_gone(device)
    # A listener on the module's port takes the link again.
    with socket.create_server(("127.0.0.1", MODULE_PORT)):
        device.console.expect(LINK_BACK)

    # busmerl ends with a fatal report when its link to strovel goes.
    device.console.skip_to_end()
    os.kill(running["strovel"], signal.SIGTERM)
    expect_end(device, "strovel", running["strovel"], "...")
    expect_end(device, "busmerl", running["busmerl"], "...", error_line=True)
    expect_pids(device, ("authrel",))

    for command, answer in (("key 328", "key: not sent: strovel and busmerl have ended"),
                            ("zone on", "zone: not sent: strovel and busmerl have ended"),
                            ("qio R 11.0", "qio: not sent: strovel has ended")):
        device.console.skip_to_end()
        device.type(command)
        device.console.expect("systemsim: " + answer)

    device.console.skip_to_end()
    os.kill(running["authrel"], signal.SIGKILL)
    expect_end(device, "authrel", running["authrel"], "by signal SIGKILL")
    expect_pids(device, ())


def check_module_gone(device):
    """With the module gone, each of the top menu's rows that the module
    lists draws the error screen within FAILURE_SECONDS of the choice, and
    MENU the top menu again; strovel runs on."""
    took = []
    for row, title in MODULE_ROWS:
        device.console.skip_to_end()
        device.type("key 328")
        device.console.expect("keypad: | Menu ")
        device.console.skip_to_end()
        start = time.monotonic()
        device.type("key %d 0 %d" % (KEY_CHOOSE_ROW, row))
        device.console.expect(MODULE_GONE_ERROR)
        took.append(time.monotonic() - start)
        device.console.expect("keypad: | [OK] ")
        assert took[-1] < FAILURE_SECONDS, "choosing %s with the module gone drew its error " \
            "screen in %.2f s" % (title, took[-1])
    device.console.skip_to_end()
    device.type("key 328")
    device.console.expect("keypad: | Menu ")
    device.type("list")
    device.console.expect("keypad: |   TuneIn ")
    expect_pids(device, ("strovel", "busmerl", "authrel"))
    print("module gone: each choice drew the error screen within %.2f s" % max(took), flush=True)


def renamed_menu(folder):
    """A copy of the module's menu with ROW renamed; its path."""
    with open(MENU) as menu:
        text = menu.read()
    assert text.count('"%s"' % ROW) == 1, "the menu has no row %s" % ROW
    path = os.path.join(folder, "menu.json")
    with open(path, "w") as menu:
        menu.write(text.replace('"%s"' % ROW, '"%s"' % RENAMED_ROW))
    return path


def run_device(build, env, check, errors_apart=False, hangs_up=True, ready=READY):
    """make run with the variables, through check(device) once it has
    printed the ready line; stopped as the check leaves it, or by SIGTERM.
    What it printed goes to seen_lines."""
    device = Device(build, env, errors_apart, hangs_up)
    try:
        device.start()
        device.console.expect(ready, START_WAIT)
        check(device)
    finally:
        device.close()
        # Its reader may still be taking make's last lines (its error line
        # after a signal) when the run has ended.
        for output in (device.console, device.errors):
            if output is not None:
                with output.changed:
                    output.changed.wait_for(lambda: output.ended, WAIT)
                    seen_lines.extend(output.lines)


def check_stopped_by_sigterm(device):
    device.console.skip_to_end()
    os.kill(device.pid, signal.SIGTERM)
    status = device.wait_stopped()
    assert status == 143, "make run ended with status %d after SIGTERM" % status


def check_volume_reports(device):
    """The AirPlay sender's volume reaches the zones, but for the first
    report after its stream starts (the module's echo of the level strovel
    hands it) and for one within a second of a level from the bus."""
    device.console.skip_to_end()
    device.type("module stream 2a")
    device.console.expect("spisim: module 0: OK")
    device.type("module volume 100")  # the echo
    device.type("module volume 100")
    device.console.expect("zone: strovel reports the volume: 59 %")
    device.type("volume 60")
    device.console.expect("module: master volume ")
    # A level from the bus keeps the sender's reports from the zones for a
    # second after it.
    time.sleep(BUS_LEVEL_QUIET + 0.6)
    device.type("module volume 200")
    device.console.expect("zone: strovel reports the volume: 17 %")
    with device.console.changed:
        reports = [line for line in device.console.lines[device.console.start:]
                   if line.startswith("zone: ")]
    assert len(reports) == 2, "the zones were told: %s" % reports


def run_processes(session):
    """The processes of make run's session (make's, every process of the
    run) that have not ended: each one's command line by process id."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as stat:
                fields = stat.read().rpartition(")")[2].split()
            if fields[0] != "Z" and int(fields[3]) == session:
                with open("/proc/%s/cmdline" % pid, "rb") as command:
                    found[int(pid)] = command.read().replace(b"\0", b" ").decode().strip()
        except (OSError, IndexError, ValueError):
            continue  # ended meanwhile
    return found


def expect_run_ended(device, cause):
    """Every process of make run ends within END_WAIT of the cause; says
    how long that took."""
    start = time.monotonic()
    while True:
        left = run_processes(device.pid)
        took = time.monotonic() - start
        if not left:
            print("make run ended whole %.2f s after %s" % (took, cause), flush=True)
            return
        assert took < END_WAIT, "%d s after %s, still running: %s" % (
            END_WAIT, cause, "; ".join(left.values()))
        time.sleep(0.05)


def check_input_terminal_closed(device, trees, when):
    """The terminal make run reads closes without a hang-up signal (make
    run's output still shows): the console stops everything, without a
    line about the programs it stops, and the stand-ins remove their
    trees."""
    device.console.skip_to_end()
    device.close_input_terminal()
    expect_run_ended(device, "its terminal closed %s" % when)
    device.wait_stopped()
    with device.console.changed:
        device.console.changed.wait_for(lambda: device.console.ended, WAIT)
        said = [line for line in device.console.lines[device.console.start:]
                if " ended " in line or "FAILED" in line or "Traceback" in line]
    assert not said, "after the terminal closed: %s" % said
    left = os.listdir(trees)
    assert not left, "temporary trees left behind: %s" % left


def check_console_killed(device, trees):
    """The console killed outright cannot stop what it started: each program
    and stand-in ends with it all the same, and the stand-in removes its
    tree (the console's own stays)."""
    expect_pids(device, PROGRAMS)
    consoles = [pid for pid, command in run_processes(device.pid).items()
                if "systemsim.py" in command]
    assert len(consoles) == 1, "the console's processes: %s" % consoles
    os.kill(consoles[0], signal.SIGKILL)
    expect_run_ended(device, "the console was killed")
    left = [tree for tree in os.listdir(trees) if not tree.startswith(TREE_PREFIX)]
    assert not left, "temporary trees left behind: %s" % left


# An online update that runs until the test lets it end, as a download
# does: it notes its process id, reports its progress in the device tree,
# waits for a line on the gate (a pipe of the test), reports the end and
# notes that it got there.
UPDATE_STAND_IN = """#!/bin/sh
mkdir -p "$DEVICE_ROOT/tmp"
echo "downloading 0%%" > "$DEVICE_ROOT/tmp/onlineUpdateProgress"
date +%%s > "$DEVICE_ROOT/tmp/onlineUpdateStarted"
echo $$ > "%(folder)s/pid.part" && mv "%(folder)s/pid.part" "%(folder)s/pid"
read -r line < "%(folder)s/gate"
echo "downloading 100%%" > "$DEVICE_ROOT/tmp/onlineUpdateProgress"
echo ended > "%(folder)s/ended"
"""
UPDATE_SCRIPT = os.path.join("opt", "halvaine", "scripts", "getOnlineUpdateScript.sh")
# The command the console gives to see the update.
UPDATE_SEEN = "pgrep -af '[g]etOnlineUpdate'"


def wait_for_file(path, what):
    deadline = time.monotonic() + WAIT
    while not os.path.exists(path):
        assert time.monotonic() < deadline, "%s: not within %d s" % (what, WAIT)
        time.sleep(0.05)


def running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def shown_processes(command):
    """The process ids that a command run from a shell lists, one a line,
    none of the command itself: a line of a process gone once the command
    has ended (its shell, a grep) that is not of an update script is the
    command's own. Another test's update may be listed too."""
    run = subprocess.run(command, shell=True, stdout=subprocess.PIPE, timeout=WAIT)
    lines = run.stdout.decode(errors="replace").splitlines()
    own = [line for line in lines if UPDATE_SCRIPT not in line and not running(int(line.split()[0]))]
    assert not own, "`%s` lists itself: %s" % (command, own)
    return [int(line.split()[0]) for line in lines]


def check_update_goes_on(device, trees, folder):
    """quit while an online update runs says that it goes on and how to see
    it, a command that lists the update's processes and not itself, and
    them no more once it has ended; the update runs on into the run's device
    tree, which stays until it has ended and then goes: nothing is left in
    TMPDIR."""
    consoles = [tree for tree in os.listdir(trees) if tree.startswith(TREE_PREFIX)]
    assert len(consoles) == 1, "the console's trees: %s" % consoles
    with open(os.path.join(trees, consoles[0], UPDATE_SCRIPT), "w") as script:
        script.write(UPDATE_STAND_IN % {"folder": folder})
    os.mkfifo(os.path.join(folder, "gate"))
    device.type("qio W 6.6.5.0 1")
    wait_for_file(os.path.join(folder, "pid"), "the update's start")
    with open(os.path.join(folder, "pid")) as noted:
        update = int(noted.read())
    try:
        device.console.skip_to_end()
        device.type("quit")
        session = os.getsid(update)
        device.console.expect("systemsim: an online update goes on (session %d): `%s` shows it "
                              "while it runs; the run's temporary files go once it has ended"
                              % (session, UPDATE_SEEN))
        status = device.wait_stopped()
        assert status == 0, "make run ended with status %d after quit" % status
        os.kill(update, 0)  # still running
        shown = shown_processes(UPDATE_SEEN)
        assert update in shown, "`%s` does not show the update %d: %s" % (UPDATE_SEEN, update, shown)
        updates = [pid for pid in shown if os.getsid(pid) == session]
        assert consoles[0] in os.listdir(trees), "the update's tree went while it ran"
        with open(os.path.join(folder, "gate"), "w") as gate:
            gate.write("end\n")
        wait_for_file(os.path.join(folder, "ended"), "the update's end")
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.kill(update, signal.SIGKILL)
    deadline = time.monotonic() + END_WAIT
    while os.listdir(trees):
        assert time.monotonic() < deadline, "%d s after the update's end, left in TMPDIR: %s" % (
            END_WAIT, os.listdir(trees))
        time.sleep(0.05)
    # The tree goes once no process of the update runs.
    left = set(shown_processes(UPDATE_SEEN)) & set(updates)
    assert not left, "`%s` still shows the update after its end: %s" % (UPDATE_SEEN, left)


def check_readme_quotes():
    """Every line of make's and the console's own output that the README
    quotes in its prose was printed by one of the runs."""
    printed = [" ".join(line.split()) for line in seen_lines]
    missing = [quote for quote in quoted_lines(OWN_WRITERS)
               if not any(matches(quote, line) for line in printed)]
    assert not missing, "the README quotes lines no run printed: %s" % missing


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    try:
        with tempfile.TemporaryDirectory() as folder:
            def first_run(device):
                check_unusable_menus(build, folder)
                check_second_run(build)
                check_answers(device)
                check_changed_menu(device)
                check_refusals(device)
                check_error_screen(device)
                check_old_error_line_left_out(device)
                check_quiet_interrupt(device)
            run_device(build, {"MODULE_MENU": renamed_menu(folder), "RUN_TRACE": "bus"},
                       first_run, errors_apart=True)

        def second_run(device):
            check_volume_reports(device)
            check_ends(device)
            check_stopped_by_sigterm(device)
        run_device(build, None, second_run)

        # The terminal closes while the system starts (strovel's first line),
        # and once the console takes commands.
        for when, ready in (("as the system started", "strovel: "),
                            ("as the console took commands", READY)):
            with tempfile.TemporaryDirectory() as trees:
                run_device(build, {"TMPDIR": trees},
                           lambda device: check_input_terminal_closed(device, trees, when),
                           hangs_up=False, ready=ready)
        with tempfile.TemporaryDirectory() as trees:
            run_device(build, {"TMPDIR": trees},
                       lambda device: check_console_killed(device, trees))
        with tempfile.TemporaryDirectory() as trees, tempfile.TemporaryDirectory() as folder:
            run_device(build, {"TMPDIR": trees},
                       lambda device: check_update_goes_on(device, trees, folder))
        check_readme_quotes()
    except (AssertionError, subprocess.TimeoutExpired) as error:
        print("test_run_console: FAILED: %s" % error, flush=True)
        return 1
    print("test_run_console: passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
