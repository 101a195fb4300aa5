#!/usr/bin/env python3
"""The README's "Try the device" section, run as written: make run on a
terminal of its own (a pseudo-terminal), the lines typed into its console,
the QIO lines sent to strovel's port, the shell commands run from the
repository root, each checked against the output the README shows.

The section's fenced blocks are the steps, in order:
  ```sh       "$ COMMAND" runs in one shell that every such command of the
              section shares, so a variable set by one is there for the
              next ("$ make run" runs make's run target on the build folder,
              which the test's build configured: make's configure step is
              left out); other lines
  ```console  "> LINE" is typed into make run's console
  ```qio      "> LINE" is sent to strovel's QIO port (nc 127.0.0.1 9620)
and every other line of a block is output to expect, in order, after the
command before it ("..." in a line stands for any text). Each waits against
a deadline; nothing sleeps a fixed time.

Usage: test_try_the_device.py BUILD
"""
import os
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(REPO, "README.md")
SECTION = "## Try the device"
QIO_PORT = 9620
WAIT = 60  # for one expected line: generous, for a loaded machine
START_WAIT = 120  # make run's start, which waits for free ports and strovel's start-up
STOP_WAIT = 30
# make run on a build folder that is configured already: the build under test
# keeps the flags it was configured with.
MAKE_RUN = ["make", "--assume-old=configure", "run"]
# What a make that runs make run passes on to it; make run is run as a user
# runs it, from a shell.
MAKE_VARIABLES = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES", "MAKE_TERMOUT",
                  "MAKE_TERMERR")


class Step:
    def __init__(self, kind, command):
        self.kind, self.command, self.expected = kind, command, []


def section_steps(text):
    """The steps of the section's fenced blocks, in order."""
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    section = text[start:end if end >= 0 else len(text)]
    steps = []
    for kind, body in re.findall(r"^ *```(sh|console|qio)\n(.*?)^ *```", section,
                                 re.MULTILINE | re.DOTALL):
        prompt = "$ " if kind == "sh" else "> "
        for raw in body.splitlines():
            line = raw.strip()
            if line.startswith(prompt):
                steps.append(Step(kind, line[len(prompt):]))
            elif line and steps and steps[-1].kind == kind:
                steps[-1].expected.append(line)
            elif line:
                raise AssertionError("output before any command in a %s block: %r" % (kind, line))
    return steps


# The writers of make run's own lines: make, and the console in its own name
# and in the names it shows for what it plays or watches.
OWN_WRITERS = ("make", "systemsim", "bus", "keypad", "zone", "module", "qio")


def quoted_lines(writers):
    """The lines of output the README quotes in its prose (in backticks,
    outside the fenced blocks, which the walk runs) that one of the writers
    wrote, each with its line breaks and indents as single blanks."""
    with open(README) as readme:
        prose = re.sub(r"^ *```.*?^ *```", "", readme.read(), flags=re.MULTILINE | re.DOTALL)
    quotes = (" ".join(quote.split()) for quote in re.findall(r"`([^`]+)`", prose))
    return [quote for quote in quotes if writer(quote) in writers]


def matches(pattern, line):
    parts = pattern.split("...")
    at = line.find(parts[0])
    if at < 0:
        return False
    at += len(parts[0])
    for part in parts[1:]:
        found = line.find(part, at)
        if found < 0:
            return False
        at = found + len(part)
    return True


def writer(line):
    """The name a line of make run starts with ("strovel" of "strovel: ..."):
    the lines of one writer come in order, those of two may interleave."""
    head, colon, _ = line.partition(": ")
    return head if colon and " " not in head else ""


class Output:
    """Lines read from a stream, and per writer a cursor past the last
    expected line."""

    def __init__(self, name):
        self.name = name
        self.lines = []
        self.cursors = {}
        self.start = 0
        self.changed = threading.Condition()
        self.ended = False

    def add(self, line):
        with self.changed:
            self.lines.append(line)
            self.changed.notify_all()

    def end(self):
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def expect(self, pattern, seconds=WAIT):
        deadline = time.monotonic() + seconds
        name = writer(pattern)
        with self.changed:
            while True:
                cursor = self.cursors.get(name, self.start)
                for index in range(cursor, len(self.lines)):
                    if matches(pattern, self.lines[index]):
                        self.cursors[name] = index + 1
                        return
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    tail = "\n".join(self.lines[cursor:][-40:])
                    raise AssertionError("%s: no line %r within %d s; after the last match:\n%s"
                                         % (self.name, pattern, seconds, tail))
                self.changed.wait(min(left, 1.0))

    def skip_to_end(self):
        """Only lines that come from now on match."""
        with self.changed:
            self.start = len(self.lines)
            self.cursors = {}


def read_lines(read, output):
    def run():
        pending = b""
        while True:
            try:
                data = read()
            except OSError:
                data = b""
            if not data:
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                text = line.decode(errors="replace").rstrip("\r")
                output.add(text)
                print("%s| %s" % (output.name, text), flush=True)
        output.end()
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def shell_status(wait_status):
    """A wait status as a shell gives it: 128 plus the signal's number for a
    process that a signal ended."""
    status = os.waitstatus_to_exitcode(wait_status)
    return 128 - status if status < 0 else status


def make_environment(env):
    """The environment with the variables, as a shell gives it to make. The
    run's python3 is this test's interpreter: a version manager's stand-in
    for it would start a dozen processes at every call, which on a loaded
    machine takes longer than the run itself."""
    path = os.path.dirname(sys.executable) + os.pathsep + os.environ.get("PATH", "")
    return {name: value for name, value in dict(os.environ, PATH=path, **(env or {})).items()
            if name not in MAKE_VARIABLES}


class Device:
    """make run on a pseudo-terminal (with variables on top of the test's
    environment), and a QIO connection. With errors_apart, its standard
    error is a pipe of its own, read into errors. With hangs_up false, what
    is typed reaches make run on a pseudo-terminal of its own, which is not
    the controlling terminal of make run's session: closing it
    (close_input_terminal) sends no hang-up signal."""

    def __init__(self, build, env=None, errors_apart=False, hangs_up=True):
        self.build = build
        self.env = make_environment(env)
        self.hangs_up = hangs_up
        self.pid = None
        self.qio = None
        self.console = Output("make run")
        self.errors = Output("make run's standard error") if errors_apart else None
        self.qio_output = Output("qio")
        self.input = None  # where typed lines go

    def start(self):
        errors = os.pipe() if self.errors is not None else None
        input_terminal = None if self.hangs_up else os.openpty()
        pid, fd = pty.fork()
        if pid == 0:
            if input_terminal is not None:
                os.dup2(input_terminal[1], 0)
            if errors is not None:
                os.dup2(errors[1], 2)
            os.chdir(REPO)
            os.execvpe(MAKE_RUN[0], MAKE_RUN + ["BUILD=" + self.build], self.env)
        self.pid, self.fd = pid, fd
        self.input = fd
        if input_terminal is not None:
            os.close(input_terminal[1])
            self.input = input_terminal[0]
        read_lines(lambda: os.read(fd, 4096), self.console)
        if errors is not None:
            os.close(errors[1])
            read_lines(lambda: os.read(errors[0], 4096), self.errors)

    def close_input_terminal(self):
        """Closes the terminal make run reads, as a terminal window closes
        (hangs_up false: its output still shows)."""
        os.close(self.input)
        self.input = None

    def type(self, line):
        os.write(self.input, (line + "\n").encode())

    def send_qio(self, line):
        if self.qio is None:
            self.qio = socket.create_connection(("127.0.0.1", QIO_PORT), timeout=10)
            self.qio.settimeout(None)
            read_lines(lambda: self.qio.recv(4096), self.qio_output)
        print("qio> %s" % line, flush=True)
        self.qio.sendall((line + "\n").encode())

    def wait_stopped(self):
        """make run's status once it has ended, as a shell gives it."""
        deadline = time.monotonic() + STOP_WAIT
        while time.monotonic() < deadline:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.pid = None
                return shell_status(status)
            time.sleep(0.1)
        raise AssertionError("make run did not end within %d s" % STOP_WAIT)

    def close(self):
        if self.qio is not None:
            self.qio.close()
        if self.pid is not None:
            try:
                os.killpg(os.getpgid(self.pid), signal.SIGTERM)
                self.wait_stopped()
            except (OSError, AssertionError):
                os.killpg(self.pid, signal.SIGKILL)
        if self.input is not None and self.input != self.fd:
            os.close(self.input)


class Shell:
    """One shell, started in the repository root, that runs the section's
    commands in turn; whatever they leave running stops with it, and what
    they make in temporary folders (TMPDIR) goes with it."""

    # Follows each command: its end and status, on a line of its own.
    DONE = "try-the-device: done "

    def __init__(self, build):
        self.build = build
        self.process = None
        self.output = Output("sh")
        self.tmpdir = tempfile.mkdtemp(prefix="try-the-device-")

    def run(self, command, expected):
        """Runs a command with the build folder the test was given in place
        of the README's build/; expects its lines and status 0."""
        if self.process is None:
            self.process = subprocess.Popen(["bash"], cwd=REPO, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                            env=dict(os.environ, TMPDIR=self.tmpdir),
                                            start_new_session=True)
            read_lines(self.process.stdout.read1, self.output)
        command = re.sub(r"(^|\s)build/", r"\1%s/" % self.build, command)
        print("$ %s" % command, flush=True)
        self.output.skip_to_end()
        # The command reads nothing of the shell's own input.
        self.process.stdin.write(("{ %s\n} </dev/null\necho \"%s$?\"\n"
                                  % (command, self.DONE)).encode())
        self.process.stdin.flush()
        for line in expected:
            self.output.expect(line)
        self.output.expect(self.DONE)
        with self.output.changed:
            done = [line for line in self.output.lines[self.output.start:]
                    if line.startswith(self.DONE)][0]
        assert done == self.DONE + "0", "%r ended with status %s" % (command, done[len(self.DONE):])

    def close(self):
        if self.process is not None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        shutil.rmtree(self.tmpdir, ignore_errors=True)


def run(build, steps):
    device = Device(build)
    shell = Shell(build)
    try:
        for step in steps:
            if step.kind == "sh" and step.command == "make run":
                device.start()
                for index, line in enumerate(step.expected):
                    device.console.expect(line, START_WAIT if index == 0 else WAIT)
            elif step.kind == "sh":
                shell.run(step.command, step.expected)
            elif step.kind == "console":
                device.console.skip_to_end()
                device.type(step.command)
                for line in step.expected:
                    device.console.expect(line)
                if step.command == "quit":
                    status = device.wait_stopped()
                    assert status == 0, "make run ended with status %d after quit" % status
            else:
                device.send_qio(step.command)
                for line in step.expected:
                    device.qio_output.expect(line)
    finally:
        shell.close()
        device.close()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    with open(README) as readme:
        steps = section_steps(readme.read())
    kinds = {step.kind for step in steps}
    assert kinds == {"sh", "console", "qio"}, "the section has no steps of kinds %s" % (
        {"sh", "console", "qio"} - kinds)
    try:
        run(build, steps)
    except AssertionError as error:
        print("test_try_the_device: FAILED: %s" % error, flush=True)
        return 1
    print("test_try_the_device: passed (%d steps)" % len(steps), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
