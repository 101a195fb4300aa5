#!/usr/bin/env python3
"""No descriptor of a program reaches a command it starts, on the whole
system of sim/system/systemsim.py (the simulated module behind spirel,
busmerl with a bus device, strovel).

Runs:
  held    every descriptor that strovel, busmerl, spirel and authrel hold
          beyond standard input, output and error is close-on-exec, with
          their links up and a QIO client on strovel
  update  QIO's W 6.6.5.0 1 starts the online update, here a stand-in that
          stays running as a download does: it holds standard input, output
          and error only, runs with no signal of strovel's ignored or
          blocked (a pipeline in it ends without a broken-pipe complaint),
          and no second strovel runs beside it. strovel, killed while the
          update runs, starts again on its ports and answers QIO; the update
          runs on.

Usage: test_descriptors.py BUILD held|update
"""
import os
import signal
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import QIO_PORT, SOURCE_NUMBER, WAIT, run_named_test, wait_for  # noqa: E402
from test_running import qio_read  # noqa: E402

SYSTEM_STATUS, READY = "11.0", "1"
STANDARD_DESCRIPTORS = [0, 1, 2]
UPDATE_SCRIPT = "opt/halvaine/scripts/getOnlineUpdateScript.sh"
UPDATE_PID = "tmp/onlineUpdate.pid"
UPDATE_SIGNALS = "tmp/onlineUpdate.signals"
UPDATE_COMPLAINTS = "tmp/onlineUpdate.complaints"
# The stand-in update notes the signals its shell blocks and ignores (read by
# the shell itself: while it waits for a command it has started, a shell
# blocks signals for a moment) and what a pipeline whose reader ends early
# complains of, says which process it is, then stays as long as a download
# may take; the test ends it.
UPDATE_STAND_IN = """#!/bin/sh
while read -r name value; do
  case $name in SigBlk:|SigIgn:) echo "$name $value";; esac
done < /proc/$$/status > "$DEVICE_ROOT/%(signals)s"
{ yes | head -n 1 > /dev/null; } 2> "$DEVICE_ROOT/%(complaints)s"
echo $$ > "$DEVICE_ROOT/%(pid)s.part" && mv "$DEVICE_ROOT/%(pid)s.part" "$DEVICE_ROOT/%(pid)s"
exec sleep 300
""" % {"pid": UPDATE_PID, "signals": UPDATE_SIGNALS, "complaints": UPDATE_COMPLAINTS}
# A signal mask of /proc/<pid>/status with no signal in it.
NO_SIGNALS = "0" * 16
UPDATE_PROGRAM = "sleep"
# How long one QIO connection waits for its answer before it looks again.
ANSWER_WAIT = 2


def descriptors(pid):
    """The process's descriptors by number, each with what it leads to."""
    folder = "/proc/%d/fd" % pid
    held = {}
    for name in os.listdir(folder):
        try:
            held[int(name)] = os.readlink(os.path.join(folder, name))
        except FileNotFoundError:
            pass  # closed meanwhile
    return held


def close_on_exec(pid, fd):
    """Whether the descriptor is closed when the process starts a program;
    True for one closed meanwhile."""
    try:
        with open("/proc/%d/fdinfo/%d" % (pid, fd)) as info:
            for line in info:
                if line.startswith("flags:"):
                    return int(line.split()[1], 8) & os.O_CLOEXEC != 0
    except FileNotFoundError:
        return True
    raise AssertionError("no flags in fdinfo %d of %d" % (fd, pid))


def wait_ready(system):
    wait_for(lambda: qio_read(system, SYSTEM_STATUS) == READY, WAIT * 3, "strovel's start-up")


def check_held(system):
    wait_ready(system)
    passed = []
    for name, pid in system.program_pids():
        held = {fd: target for fd, target in descriptors(pid).items()
                if fd not in STANDARD_DESCRIPTORS}
        # A program on the system holds its links at least.
        assert any(target.startswith("socket:") for target in held.values()), \
            "%s holds no socket: %s" % (name, held)
        passed += ["%s %d -> %s" % (name, fd, target) for fd, target in sorted(held.items())
                   if not close_on_exec(pid, fd)]
    assert not passed, "passed on to commands: %s" % "; ".join(passed)


def update_process(root):
    """The process of the running update stand-in, once it runs the program
    it stays in."""
    pid_file = os.path.join(root, UPDATE_PID)
    wait_for(lambda: os.path.exists(pid_file), WAIT, "the update to start")
    with open(pid_file) as text:
        pid = int(text.read())

    def stays():
        with open("/proc/%d/comm" % pid) as comm:
            return comm.read().strip() == UPDATE_PROGRAM
    wait_for(stays, WAIT, "the update to run %s" % UPDATE_PROGRAM)
    return pid


def strovels(root):
    """The processes that run strovel on the system under root (their
    DEVICE_ROOT): other systems may run beside this one."""
    device_root = ("DEVICE_ROOT=%s" % root).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % name) as comm:
                if comm.read().strip() != "strovel":
                    continue
            with open("/proc/%s/environ" % name, "rb") as environ:
                if device_root not in environ.read().split(b"\0"):
                    continue
        except OSError:
            continue  # ended meanwhile, or not ours to read
        found.append(int(name))
    return found


def check_update_process(system):
    """What the running update started with, and who runs beside it."""
    with open(os.path.join(system.root, UPDATE_SIGNALS)) as text:
        masks = dict(line.split() for line in text)
    assert masks == {"SigBlk:": NO_SIGNALS, "SigIgn:": NO_SIGNALS}, \
        "the update's shell blocks or ignores signals: %s" % masks
    with open(os.path.join(system.root, UPDATE_COMPLAINTS)) as text:
        complaints = text.read()
    assert complaints == "", "a pipeline in the update complained: %r" % complaints
    running = strovels(system.root)
    assert running == [system.strovel.pid], \
        "strovel is %d, strovel processes while the update runs: %s" % (system.strovel.pid,
                                                                         running)


def qio_answer(path):
    """QIO's answer to R path on a connection of its own; None while nothing
    answers."""
    try:
        with socket.create_connection(("127.0.0.1", QIO_PORT), timeout=ANSWER_WAIT) as qio:
            qio.sendall(("R %s\n" % path).encode())
            answer = qio.makefile("rb").readline().decode().strip()
            return answer or None
    except OSError:
        return None


def check_update(system):
    wait_ready(system)
    script = os.path.join(system.root, UPDATE_SCRIPT)
    with open(script, "w") as out:
        out.write(UPDATE_STAND_IN)
    os.chmod(script, 0o755)
    os.makedirs(os.path.dirname(os.path.join(system.root, UPDATE_PID)), exist_ok=True)
    system.qio_command("W 6.6.5.0 1")
    update = update_process(system.root)
    try:
        check_update_process(system)
        # While the program starts, its loader holds a library open for a
        # moment; what the update got from strovel it holds for good.
        end = time.monotonic() + WAIT
        held = descriptors(update)
        while sorted(held) != STANDARD_DESCRIPTORS and time.monotonic() < end:
            time.sleep(0.05)
            held = descriptors(update)
        assert sorted(held) == STANDARD_DESCRIPTORS, "the update holds %s" % held

        first = system.strovel
        os.kill(first.pid, signal.SIGKILL)
        wait_for(lambda: first.poll() is not None, WAIT, "strovel to end")
        # busmerl has made two lines of the hardware id switch its outputs
        # by now (the simulated board shares them), and a strovel started
        # after it cannot read the switch: it is given its source number.
        again = system.start_process("strovel", first.args + ["--s1", str(SOURCE_NUMBER)],
                                     env=dict(os.environ, DEVICE_ROOT=system.root),
                                     keep=system.strovel_lines)
        end = time.monotonic() + WAIT * 3
        answer = None
        while answer is None:
            assert again.poll() is None, "strovel started again ended with status %d" % \
                again.returncode
            assert time.monotonic() < end, "strovel started again answers no QIO"
            answer = qio_answer(SYSTEM_STATUS)
            if answer is None:
                time.sleep(0.1)
        assert answer.startswith("S "), "R %s answered %r" % (SYSTEM_STATUS, answer)
        assert os.path.exists("/proc/%d" % update), "the update ended with strovel"
    finally:
        try:
            os.kill(update, signal.SIGKILL)
        except ProcessLookupError:
            pass  # it ended by itself


RUNS = {"held": (check_held, None), "update": (check_update, None)}


if __name__ == "__main__":
    sys.exit(run_named_test("test_descriptors", __doc__.split("\n\n")[-1], RUNS,
                            "strovel-descriptors-", "cstreamer=s", sys.argv))
