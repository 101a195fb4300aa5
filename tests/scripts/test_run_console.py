#!/usr/bin/env python3
"""make run's console beyond the README's walk, and when something goes
wrong, driven as a user drives it (make run's script on a pseudo-terminal, as
test_try_the_device.py does):

- MODULE_MENU names the simulated module's menu: a changed row shows in
  `list`; a menu file that cannot be loaded stops make run at once with one
  line on standard error naming it;
- `echo` and `capability` print strovel's answer on one line;
- a second make run while one runs names each busy port and the process that
  holds it on one line on standard error, and ends with status 1 at once;
- each program that ends is reported on one line (name, signal or exit
  status, and the last line it wrote to standard error when that came just
  before its end), reaped, and no longer listed by pids; busmerl ends when
  strovel goes, and the console says so; commands that need an ended program
  say so instead of going nowhere;
- Ctrl-C stops everything without a line about the programs the console
  stops, and make run ends with status 130; SIGTERM with 143.

Usage: test_run_console.py BUILD
"""
import os
import re
import signal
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
# second, and this bound leaves room for a loaded machine.
SECOND_RUN_WAIT = 15
PROGRAMS = ("strovel", "busmerl", "spirel", "authrel")
# The module's menu with a row of TuneIn's first list renamed.
MENU = os.path.join(REPO, "sim", "module", "menu.json")
ROW, RENAMED_ROW = "Local Radio", "Renamed Radio"
TUNEIN_ROW = 4  # of the top menu
# busmerl complains on standard error as it starts (no audio chip here).
BUSMERL_START_ERROR = "busmerl: cerror ... I2C: cannot open"


def short_run(build, env=None):
    """make run's script that is to end at once: its status and its two
    outputs as lists of lines."""
    start = time.monotonic()
    run = subprocess.run(["bash", "scripts/run.sh", build], cwd=REPO, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=dict(os.environ, **(env or {})), timeout=SECOND_RUN_WAIT * 4)
    took = time.monotonic() - start
    out, err = (text.decode(errors="replace") for text in (run.stdout, run.stderr))
    print(out + err, flush=True)
    assert took < SECOND_RUN_WAIT, "the run took %.1f s" % took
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
    os.write(device.fd, b"\x03")
    status = device.wait_stopped()
    assert status == 130, "make run ended with status %d after Ctrl-C" % status
    with device.console.changed:
        device.console.changed.wait_for(lambda: device.console.ended, WAIT)
        said = [line for line in device.console.lines[start:]
                if " ended " in line or "FAILED" in line]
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
    expect_pids(device, ("strovel", "busmerl", "authrel"))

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


def run_device(build, env, check):
    """make run's script with the variables, through check(device); stopped
    as the check leaves it, or by SIGTERM."""
    device = Device(build, env)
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
                check_old_error_line_left_out(device)
                check_quiet_interrupt(device)
            run_device(build, {"MODULE_MENU": renamed_menu(folder)}, first_run)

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
