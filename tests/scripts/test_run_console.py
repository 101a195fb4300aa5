#!/usr/bin/env python3
"""make run's console when something goes wrong, driven as a user drives it
(make run's script on a pseudo-terminal, as test_try_the_device.py does):

- a second make run while one runs names each busy port and the process that
  holds it, with one prefix, and ends with status 1 at once;
- each program that ends is reported on one line (name, signal or exit
  status, the last line it wrote to standard error), reaped, and no longer
  listed by pids; busmerl ends when strovel goes, and the console says so;
  commands that need an ended program say so instead of going nowhere.

Usage: test_run_console.py BUILD
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_try_the_device import REPO, START_WAIT, WAIT, Device  # noqa: E402

READY = "systemsim:   quit             stop everything"
PORTS = {9620: "strovel", 9650: "strovel", 9680: "spirel", 9690: "authrel_sim"}
# The old console waited 60 s in silence; the answer now takes well under a
# second, and this bound leaves room for a loaded machine.
SECOND_RUN_WAIT = 15
PROGRAMS = ("strovel", "busmerl", "spirel", "authrel")


def check_second_run(build):
    """A second make run's script while the first runs."""
    start = time.monotonic()
    run = subprocess.run(["bash", "scripts/run.sh", build], cwd=REPO, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=SECOND_RUN_WAIT * 4)
    took = time.monotonic() - start
    output = run.stdout.decode(errors="replace")
    print(output, flush=True)
    assert run.returncode == 1, "the second run ended with status %d" % run.returncode
    assert took < SECOND_RUN_WAIT, "the second run took %.1f s" % took
    failed = [line for line in output.splitlines() if "FAILED" in line]
    assert len(failed) == 1 and failed[0].startswith("systemsim: FAILED: "), failed
    assert "systemsim: systemsim:" not in output, "a doubled prefix"
    for port, holder in PORTS.items():
        assert re.search(r"%d \(\w+\) held by %s \(pid \d+\)" % (port, holder), failed[0]), \
            "port %d and %s are not named: %s" % (port, holder, failed[0])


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


def expect_end(device, name, pid, how, error_line=False):
    """The one line that reports a program's end; the program is reaped by
    then."""
    line = "systemsim: %s (pid %d) ended %s" % (name, pid, how)
    # Programs that end together are reported in either order.
    with device.console.changed:
        device.console.cursors.clear()
    device.console.expect(line + ("; its last error line: ..." if error_line else ""))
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    device = Device(build)
    try:
        device.start()
        device.console.expect(READY, START_WAIT)
        check_second_run(build)
        check_ends(device)
        device.console.skip_to_end()
        device.type("quit")
        status = device.wait_stopped()
        assert status == 0, "make run ended with status %d after quit" % status
    except (AssertionError, subprocess.TimeoutExpired) as error:
        print("test_run_console: FAILED: %s" % error, flush=True)
        return 1
    finally:
        device.close()
    print("test_run_console: passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
