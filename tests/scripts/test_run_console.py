#!/usr/bin/env python3
"""make run's console beyond the README's walk, and when something goes
wrong, driven as a user drives it (make run's script on a pseudo-terminal, as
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
- a second make run while one runs names each busy port and the process that
  holds it on one line on standard error, and ends with status 1 at once;
- each program that ends is reported on one line (name, signal or exit
  status, and the last line it wrote to standard error when that came just
  before its end), reaped, and no longer listed by pids; busmerl ends when
  strovel goes, and the console says so; commands that need an ended program
  say so instead of going nowhere; strovel's loss of its module link and
  its return are each said on one line;
- Ctrl-C stops everything without a line about the programs the console
  stops, and make run ends with status 130; SIGTERM with 143.

Usage: test_run_console.py BUILD
"""
import os
import re
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_try_the_device import REPO, START_WAIT, WAIT, Device, matches  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "sim", "system"))
from systemsim import LAST_ERROR_AGE  # noqa: E402

READY = "systemsim:   quit             stop everything"
KEY_CHOOSE_ROW = 453
PORTS = {9620: "strovel", 9650: "strovel", 9680: "spirel", 9690: "authrel_sim"}
# The old console waited 60 s in silence; the answer now takes well under a
# second. A loaded machine keeps the run waiting for a processor far longer
# than that, so the bound is on the time the run slept (its wall time less
# its processor time and its wait for a processor), which load leaves alone;
# a run that takes longer than RUN_TIME_LIMIT has hung.
SECOND_RUN_WAIT = 15
RUN_TIME_LIMIT = 240
PROGRAMS = ("strovel", "busmerl", "spirel", "authrel")
# The module's menu with a row of TuneIn's first list renamed.
MENU = os.path.join(REPO, "sim", "module", "menu.json")
ROW, RENAMED_ROW = "Local Radio", "Renamed Radio"
TUNEIN_ROW = 4  # of the top menu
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
    ("pids all", "pids: takes no arguments; usage: pids"),
    ("frobnicate", "unknown command frobnicate; type help"),
]


def read_both(process, deadline):
    """Both outputs of process, read until it closes them."""
    chunks = {process.stdout: [], process.stderr: []}
    with selectors.DefaultSelector() as selector:
        for stream in chunks:
            selector.register(stream, selectors.EVENT_READ)
        while selector.get_map():
            left = deadline - time.monotonic()
            assert left > 0, "the run did not end within %d s" % RUN_TIME_LIMIT
            for key, _ in selector.select(left):
                data = os.read(key.fileobj.fileno(), 65536)
                if data:
                    chunks[key.fileobj].append(data)
                else:
                    selector.unregister(key.fileobj)
    return b"".join(chunks[process.stdout]), b"".join(chunks[process.stderr])


def short_run(build, env=None):
    """make run's script that is to end at once: its status and its two
    outputs as lists of lines."""
    # The script's python3 is this test's interpreter: a version manager's
    # stand-in for it would start a dozen processes, whose time counts as the
    # run's sleep.
    path = os.path.dirname(sys.executable) + os.pathsep + os.environ.get("PATH", "")
    start = time.monotonic()
    run = subprocess.Popen(["bash", "scripts/run.sh", build], cwd=REPO, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=dict(os.environ, PATH=path, **(env or {})))
    try:
        out, err = (stream.decode(errors="replace") for stream in
                    read_both(run, start + RUN_TIME_LIMIT))
        # The script ends as python (it execs the console): read its process's
        # times before it is reaped.
        os.waitid(os.P_PID, run.pid, os.WEXITED | os.WNOWAIT)
        took = time.monotonic() - start
        with open("/proc/%d/schedstat" % run.pid) as stat:
            running, waiting = (int(field) / 1e9 for field in stat.read().split()[:2])
    finally:
        run.kill()
        run.wait()
    print(out + err, flush=True)
    print("the run took %.1f s: %.1f s on a processor, %.1f s waiting for one, %.1f s asleep"
          % (took, running, waiting, took - running - waiting), flush=True)
    assert took - running - waiting < SECOND_RUN_WAIT, "the run slept %.1f s" % (
        took - running - waiting)
    return run.returncode, out.splitlines(), err.splitlines()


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
        assert status == 1, "%s menu: make run ended with status %d" % (name, status)
        assert len(err) == 1 and err[0].startswith("systemsim: FAILED: ") and path in err[0] \
            and reason in err[0], "%s menu: %s" % (name, err)
        assert not [line for line in out if "FAILED" in line or line.startswith("spisim")], \
            "%s menu: %s" % (name, out)


def check_second_run(build):
    """A second make run's script while the first runs."""
    status, out, err = short_run(build)
    assert status == 1, "the second run ended with status %d" % status
    assert not [line for line in out if "FAILED" in line], out
    assert len(err) == 1 and err[0].startswith("systemsim: FAILED: "), err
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
        said += device.errors.lines[device.errors.start:]
    assert not said, "after Ctrl-C: %s" % said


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
                            ("qio R 11.0", "qio: not sent: strovel has ended")):
        device.console.skip_to_end()
        device.type(command)
        device.console.expect("systemsim: " + answer)

    device.console.skip_to_end()
    os.kill(running["authrel"], signal.SIGKILL)
    expect_end(device, "authrel", running["authrel"], "by signal SIGKILL")
    expect_pids(device, ())


def renamed_menu(folder):
    """A copy of the module's menu with ROW renamed; its path."""
    with open(MENU) as menu:
        text = menu.read()
    assert text.count('"%s"' % ROW) == 1, "the menu has no row %s" % ROW
    path = os.path.join(folder, "menu.json")
    with open(path, "w") as menu:
        menu.write(text.replace('"%s"' % ROW, '"%s"' % RENAMED_ROW))
    return path


def run_device(build, env, check, errors_apart=False):
    """make run's script with the variables, through check(device); stopped
    as the check leaves it, or by SIGTERM."""
    device = Device(build, env, errors_apart)
    try:
        device.start()
        device.console.expect(READY, START_WAIT)
        check(device)
    finally:
        device.close()


def check_stopped_by_sigterm(device):
    device.console.skip_to_end()
    os.kill(device.pid, signal.SIGTERM)
    status = device.wait_stopped()
    assert status == 143, "make run ended with status %d after SIGTERM" % status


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
            check_ends(device)
            check_stopped_by_sigterm(device)
        run_device(build, None, second_run)
    except (AssertionError, subprocess.TimeoutExpired) as error:
        print("test_run_console: FAILED: %s" % error, flush=True)
        return 1
    print("test_run_console: passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
