#!/usr/bin/env python3
"""The whole system on one machine, on loopback: authrel on its simulated
coprocessor, spirel with the simulated streaming module behind its SPI
stand-in, strovel, busmerl on a pseudo-terminal bus, and a keypad on that bus.

Every line of output starts with the name of its writer. Interactive
commands on standard input (type "help"; without a terminal the system just
runs); with --check the system test runs instead and the script ends with
its result. However the script ends (quit, the end of its input, Ctrl-C,
SIGTERM, SIGHUP, a closed output), every process it started stops and the
temporary files go; killed outright, it leaves its own temporary tree, but
every process it started is sent SIGTERM as it goes.
"""
import argparse
import contextlib
import os
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # sim/
from simkit import displaymsg  # noqa: E402
from simkit import quilcodec as qc  # noqa: E402  (the stand-ins' own frame codec)
from simkit.devtree import make_gpio_line, open_device_pty, temporary_tree  # noqa: E402
from simkit.lifetime import ending_with_this_process  # noqa: E402
from simkit.output import name_output  # noqa: E402
from strovel.devtree import fill as fill_strovel_tree  # noqa: E402
from keypad.screen import INIT_DISPLAY, MM_NUM_AVAILABLE, KeypadScreen, visible  # noqa: E402
from module.menu import Menu, MenuError  # noqa: E402

QIO_PORT = 9620
QUIL_PORT = 9650
MODULE_PORT = 9680
ACP_PORT = 9690
# The fixed ports the programs listen on, with what each serves.
PORT_NAMES = {QIO_PORT: "QIO", QUIL_PORT: "Quil", MODULE_PORT: "module", ACP_PORT: "coprocessor"}
# How long a test waits for ports another run may still hold; the console
# looks once and says who holds them.
TEST_PORTS_WAIT = 60
# spisim's first line: the device tree it serves, where spirel runs.
SPISIM_READY = "ready "
# busmerl's line once it has opened the bus and emptied its input: a frame
# written onto the bus from then on reaches it.
BUSMERL_BUS_OPEN = "is a pseudo-terminal, line discipline not set"
# Once a program has ended, how long its last lines may take to come through
# before the console reports its end.
END_REPORT_WAIT = 1
# A program's last error line is shown with its end only when it came this
# many seconds before: an older one (a start-up complaint) did not end it.
LAST_ERROR_AGE = 3
# The signals that stop the console and everything it started; it then ends
# with 128 plus the signal's number, as a shell reports a stopped program.
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
SOURCE_NUMBER = 1
ECHO, ECHO_REPLY = 480, 481
CAPABILITY_REQUEST = 490
KEY_MENU = 328
KEY_BACK = 18
KEY_CHOOSE_ROW = 453
MENU_SCREEN = 48
TOP_MENU_TUNEIN_ROW = 4  # Now Playing, Party, Pandora, SiriusXM, TuneIn, ...
# TuneIn's provider mode, which the module's report of a TuneIn station
# makes strovel's: the keypad's now-playing screen then shows it.
TUNEIN_PROVIDER_MODE = 12
NOW_PLAYING_SCREEN = 47
# The list-browsing objects of strovel a keypad writes and reads, and where a
# keypad takes answers.
LIST_KEYPAD = (6, 3, 5, 1, 15, 0)
LIST_SIZE = (6, 3, 5, 2, 15, 0)
LIST_WINDOW = (6, 3, 5, 2, 15, 1)
ANSWER_PATH = (1, 1)
# Where display messages go on a keypad, and come from in strovel.
DISPLAY_PATH = (1, 1)
# strovel's event to the bus after the last row of a list page.
END_OF_SAG_RESULTS = 350
# How long the test waits for each answer: generous, for a loaded machine.
WAIT = 20
BUS_BAUD = 19200  # the serial bus; a byte is 10 bits on the line
STROVEL = (0, 125, SOURCE_NUMBER)
KEYPAD = (0, 3, 5)      # a wall keypad: its first key creates its UI in strovel
DEVICE = (0, 0, 80)     # another bus device, no keypad: strovel itself answers it
GPIO_LINES = [32, 33, 34, 35, 36, 37, 38, 39, 104, 81, 82, 84, 97, 92, 99, 108]
STROVEL_STREAMS = "capp,cstreamer,csysproxy,cui,csag,csignal=s"
# The benchmark's: the lines it waits for at start-up.
BENCH_STREAMS = "cstreamer=s"
# A keypad's page turn over a list on the module: the keypad shows pages of
# KEYPAD_PAGE_ROWS rows; strovel holds the module's page of MODULE_PAGE_ROWS
# rows, and a turn that needs a row past it makes strovel scroll the module,
# which answers with its next page as a run of views.
KEY_PAGE_FORWARD = 41  # the keypad's page up: the rows after those shown
KEYPAD_PAGE_ROWS = 6
MODULE_PAGE_ROWS = 40
LIST_SCREEN_SHOWN = "event 230 (0, %d)" % MENU_SCREEN
# From the top menu to the module's Jazz list (sim/module/menu.json), longer
# than two module pages: the row that opens the module's internet radio, then
# Genres, then Jazz; each with the first row of the list it opens.
TOP_MENU_RADIO_ROW = 5
LONG_LIST_WALK = ((TOP_MENU_RADIO_ROW, "Local Stations"), (1, "Ambient"), (3, "Alto Lounge"))
# A browse view the module sends, as its log shows it.
MODULE_VIEW_SENT = "| VW reg 71 "
PAGE_TURNS = 20
# The rows of a page go out one by one, each acknowledged; a page has gone
# out once the keypad has been sent nothing for this long.
KEYPAD_QUIET_SECONDS = 0.15
# The console's: start-up and power lines, and strovel's module link, whose
# loss and return the console tells in a line of its own; TRACE_VARIABLE
# adds more.
MODULE_LINK_STREAM = "cbcio"
CONSOLE_STREAMS = "capp,csignal," + MODULE_LINK_STREAM
# strovel's lines on that stream when the module link goes and comes back.
MODULE_LINK_CLOSED = "module link closed by peer"
MODULE_LINK_BACK = "module link reconnected to "
# The console's own traces: every bus frame, and every packet of the module
# link with spirel's SPI packets. Any other name in the variable is a debug
# stream of strovel.
TRACE_VARIABLE = "RUN_TRACE"
BUS_TRACE, SPI_TRACE = "bus", "spi"
SYSTEM_DISPLAY = (125, 0, 121)  # every keypad of the source: the now-playing fields
# strovel answers CAPABILITY_REQUEST with a display message to every keypad
# of the source on this screen (now playing is screen 47).
CAPABILITY_SCREEN = 0
BROADCAST_ADDRESS = (0, 0, 127)  # where strovel reports the volume to the zones
# How long the keypad's display stays unchanged before the console draws it:
# a screen comes as a burst of messages, one per field or row.
SCREEN_SETTLE = 0.15
# Volume as a zone controller sends it: VOLUME_SYNC with the level in
# percent; up and down step it as the zone's 0..50 scale does.
VOLUME_SYNC = 504
VOLUME_STEP = 2
VOLUME_MAX = 100
VOLUME_START = 50
# The zone turned off and on as a zone controller does: the bus event of
# each, with its name.
ZONE_KEYS = {"off": (0x3b, "KeyCode_OFF"), "on": (0x3a, "KeyCode_ON")}
# The module's master volume: 0 is 100 %, 239 is 0 %.
MODULE_VOLUME_SILENT = 239
HOST_VOLUME_WRITE = "VW reg 64 l=4 03 03 01 "  # Host Cmd [Apple][volume level][1][value]

INTRODUCTION = """The whole system runs on loopback. QIO: nc 127.0.0.1 %d (R 11.0 reads the
system status, S 1 once the module is ready). %s names more to show: bus, spi,
or debug streams of strovel (README: Running the whole system).
""" % (QIO_PORT, TRACE_VARIABLE)

# The processes each command of the console needs: the keypad and the other
# bus device reach strovel through busmerl.
BUS_PROGRAMS = ("strovel", "busmerl")
COMMAND_NEEDS = {"key": BUS_PROGRAMS, "list": BUS_PROGRAMS, "echo": BUS_PROGRAMS,
                 "capability": BUS_PROGRAMS, "volume": BUS_PROGRAMS, "zone": BUS_PROGRAMS,
                 "qio": ("strovel",),
                 "module": ("spisim",)}
# How long a process may take to end once asked; a stand-in removes its tree.
CLOSE_WAIT = 10
# The name of the console's temporary tree starts so.
TREE_PREFIX = "strovel-system-"
# The online update's starter, and what shows an update that runs and
# nothing else: the brackets keep the pattern from matching a shell that runs
# the command itself.
UPDATE_SCRIPT = "getOnlineUpdateScript.sh"
UPDATE_SEEN = "pgrep -af '[g]etOnlineUpdate'"
# The power signals the board sends to strovel and spirel.
POWER_SIGNALS = {"off": (signal.SIGRTMIN + 1, "SIGRTMIN+1"), "on": (signal.SIGRTMIN, "SIGRTMIN")}
# What a command of the console takes; a command given otherwise is refused
# with its usage.
USAGES = {
    "screen": "screen",
    "key": "key N [D1 [D2]], each from 0 to %d" % 0xFFFF,
    "list": "list [N], N from 1 to the size of the list shown (default %d)" % KEYPAD_PAGE_ROWS,
    "echo": "echo",
    "capability": "capability",
    "qio": "qio LINE",
    "module": "module LINE",
    "volume": "volume up|down|N, N from 0 to %d" % VOLUME_MAX,
    "zone": "zone off|on",
    "power": "power off|on",
    "pids": "pids",
    "help": "help",
    "quit": "quit",
    "exit": "exit",
}

HELP = """commands:
  screen           draw the keypad's display again
  key N [D1 [D2]]  the keypad 0:3:5 sends bus event N with its data, e.g.
                   key 328 (MENU), key 37 (OK), key 18 (Back), key 41 / 42
                   (a list's next / previous page), key 453 0 2 (row 2);
                   README: Keypad keys
  list [N]         the keypad asks for the first N rows (default 6, at most
                   the list's size) of the list it shows, as a keypad does
                   after MENU or a choice
  echo             bus device 0:0:80 sends ECHO (480); strovel answers ECHO_REPLY
  capability       bus device 0:0:80 sends CAPABILITY_REQUEST (490)
  qio LINE         one QIO command to strovel, e.g. qio R 11.0
  module LINE      one command of the simulated module, e.g. module stream 2a
                   (sim/module/control.py lists them)
  volume up|down|N the zone controller 0:0:80 sets the volume (N in percent)
  zone off|on      the zone controller 0:0:80 turns the zone off (KeyCode_OFF,
                   59: what plays stops) or on (KeyCode_ON, 58: what played
                   last comes back); README: Try the device
  power off|on     the power signals to strovel and spirel (SIGRTMIN+1, SIGRTMIN)
  pids             the process ids of the programs that run
  quit             stop everything
When a program ends the console says so on one line: its exit status or
signal, and the last line it wrote to standard error if that came just
before its end; so it does when strovel loses its module link and when it
has it again. A command given wrongly is refused on standard error with its
usage, and nothing is sent."""


def tcp_sockets():
    """The kernel's rows of TCP sockets, IPv4 and IPv6, each split into its
    fields: 1 the local and 2 the remote address (hexadecimal, port after the
    colon), 3 the state, 9 the inode (0 for a connection no program holds
    yet, or any more)."""
    for table_path in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table_path) as table:
                rows = table.readlines()[1:]
        except OSError:
            continue  # no IPv6 here
        for row in rows:
            yield row.split()


def port_field(port):
    """How an address field of tcp_sockets ends for the port."""
    return ":%04X" % port


def sockets_in_state(port, state):
    """The inodes of the sockets on local port with the state, IPv4 and IPv6
    (as /proc shows them: a probe connection would take a server's one client
    slot)."""
    wanted = port_field(port)
    return [fields[9] for fields in tcp_sockets()
            if fields[1].endswith(wanted) and fields[3] == state]


def socket_in_state(port, state):
    return bool(sockets_in_state(port, state))


def listening(port):
    return socket_in_state(port, "0A")


def socket_holders(inodes):
    """For each socket inode, the name and process id of each process that has
    it open, as far as /proc lets this user see."""
    wanted = {"socket:[%s]" % inode: inode for inode in inodes}
    holders = {inode: [] for inode in inodes}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            found = {wanted[link] for link in (os.readlink("/proc/%s/fd/%s" % (pid, fd))
                                               for fd in os.listdir("/proc/%s/fd" % pid))
                     if link in wanted}
            if found:
                with open("/proc/%s/comm" % pid) as comm:
                    name = "%s (pid %s)" % (comm.read().strip(), pid)
                for inode in found:
                    holders[inode].append(name)
        except OSError:
            continue  # gone, or not ours to see
    return holders


def busy_ports():
    """Each of the programs' ports that something listens on, with what holds
    it where the machine tells: one text, or "" when all are free."""
    listeners = {port: sockets_in_state(port, "0A") for port in PORT_NAMES}
    if not any(listeners.values()):
        return ""
    holders = socket_holders([inode for inodes in listeners.values() for inode in inodes])
    busy = []
    for port, inodes in listeners.items():
        if inodes:
            names = sorted({name for inode in inodes for name in holders[inode]})
            busy.append("%d (%s)" % (port, PORT_NAMES[port]) +
                        (" held by " + ", ".join(names) if names else ""))
    return "; ".join(busy)


def end_text(name, pid, status, last_error):
    """The line that reports a program's end: how it ended and the last line
    it wrote to standard error, if any was written shortly before."""
    if status < 0:
        try:
            how = "by signal %s" % signal.Signals(-status).name
        except ValueError:
            how = "by signal %d" % -status
    else:
        how = "with exit status %d" % status
    text = "%s (pid %d) ended %s" % (name, pid, how)
    if last_error:
        text += "; its last error line: %s" % last_error
    return text


def holds(pid, path):
    """Whether the process has the file open."""
    target = os.path.realpath(path)
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == target:
                return True
        except OSError:
            pass  # closed meanwhile
    return False


def has_client(port):
    return socket_in_state(port, "01")


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


class Lines:
    """Keeps every line a program printed, so the test can wait for one."""

    def __init__(self):
        self.lines = []
        self.changed = threading.Condition()

    def add(self, line):
        with self.changed:
            self.lines.append(line)
            self.changed.notify_all()

    def count(self, text):
        with self.changed:
            return sum(1 for line in self.lines if text in line)

    def wait(self, text, seconds, count=1):
        end = time.monotonic() + seconds
        with self.changed:
            while sum(1 for line in self.lines if text in line) < count:
                left = end - time.monotonic()
                if left <= 0:
                    raise RuntimeError("timed out waiting for %r" % text)
                self.changed.wait(left)


def show(name, text):
    """One line of a named writer, past the script's own naming; a control
    character in it shows as its escape, not acting on the terminal."""
    try:
        sys.__stdout__.write("%s: %s\n" % (name, visible(text)))
        sys.__stdout__.flush()
    except (OSError, ValueError):
        pass  # nobody reads any more (a closed pipe or terminal)


def has_text(line):
    """Whether a line says something (not blank, not a rule of dashes)."""
    return any(character.isalnum() for character in line)


def relay_and_keep(pipe, name, lines=None, shown=None, last=None):
    """Shows the lines of a child's output that shown (a test of the line)
    lets through, or every line, and keeps every line in lines when given;
    the last line that has text goes into last (a list), with the time it
    came, when given. The thread ends when the pipe closes."""
    def run():
        for raw in iter(pipe.readline, b""):
            line = raw.decode(errors="replace").rstrip("\n")
            if lines is not None:
                lines.add(line)
            if last is not None and has_text(line):
                last[:] = [(time.monotonic(), line)]
            if shown is None or shown(line):
                show(name, line)
        pipe.close()
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def is_packet_line(line):
    """A line of spisim's that dumps a packet: the SPI side's rx, tx and init
    lines, and the module's RX and TX lines."""
    words = line.split()
    if words and words[0] in ("rx", "tx", "init"):
        return True
    return len(words) > 2 and words[0] == "module" and words[2] in ("RX", "TX")


def volume_percent(level):
    """The module's master volume byte as the percent the bus carries."""
    return VOLUME_MAX - VOLUME_MAX * min(level, MODULE_VOLUME_SILENT) // MODULE_VOLUME_SILENT


class Refused(Exception):
    """A console command that is not sent: the command, why, and its usage."""

    def __init__(self, command, why):
        super().__init__("%s: %s; usage: %s" % (command, why, USAGES[command]))


def number(command, word, low, high):
    """A whole number from low to high written in the word; Refused when it
    is none."""
    if not re.fullmatch(r"-?[0-9]+", word):
        raise Refused(command, "%s is not a number" % word)
    value = int(word)
    if not low <= value <= high:
        raise Refused(command, "%d is out of range" % value)
    return value


def takes(command, words, fewest, most=None):
    """Refuses a command given fewer or more words than it takes (no limit
    when most is None)."""
    if len(words) < fewest:
        raise Refused(command, "too few arguments")
    if most is not None and len(words) > most:
        raise Refused(command, "too many arguments" if most else "takes no arguments")


class StopRequested(BaseException):
    """A stop signal came: everything stops, and the console ends with 128
    plus the signal's number."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def stop_on_signals():
    """Makes the first stop signal raise StopRequested in the main thread."""
    def stop(signum, _frame):
        ignore_stop_signals()
        raise StopRequested(signum)
    for number in STOP_SIGNALS:
        signal.signal(number, stop)


def ignore_stop_signals():
    """Once stopping has begun, a further stop signal cannot cut it short."""
    for number in STOP_SIGNALS:
        signal.signal(number, signal.SIG_IGN)


class System:
    def __init__(self, root, build, streams=STROVEL_STREAMS, strovel_env=None, console=None,
                 menu=None, inherited=None):
        self.root = root
        self.build = build
        self.streams = streams
        self.menu = menu  # the simulated module's menu file, or None for its own
        # What the programs (not the stand-ins) start in, as a parent leaves
        # them (descriptors closed, signals ignored or blocked survive exec):
        # a function each runs before it starts, or None.
        self.inherited = inherited
        # The interactive console's traces (a set of names), or None for a
        # test, which shows everything.
        self.console = console
        self.screen = KeypadScreen()
        self.screen_changed = None  # when the keypad's display last changed
        self.screen_lock = threading.Condition()
        self.zone_volume = VOLUME_START
        # Variables strovel gets on top of this environment.
        self.strovel_env = dict(strovel_env or {})
        self.processes = []
        # Each process's output relays, which end when its output closes.
        self.relays = {}
        # The stand-ins among them, stopped after the programs they serve.
        self.stand_ins = []
        # Each process's name, as the console reports its end.
        self.names = {}
        self.strovel_lines = Lines()
        self.bus_lines = Lines()
        self.module_lines = Lines()  # spisim's and spirel's, with every packet of the module
        self.stop = False
        self.echo_replies = []
        self.echo_answered = threading.Event()
        # Display messages and display events for the keypad: (time, bytes).
        self.keypad_shown = []
        self.keypad_answered = threading.Event()
        self.quiet = False
        # The bus devices the script plays: it acknowledges what strovel
        # sends them, as the devices do.
        self.bus_devices = {KEYPAD, DEVICE}
        # Functions a test adds to see every frame read from the bus, with
        # the time it was read: each is called on the bus thread.
        self.bus_watchers = []
        # While the bus is lent (lend_bus), the bus thread leaves it to the
        # borrower; a byte on the wake pipe makes it look at the loan again.
        self.bus_lent = False
        self.bus_stepped_aside = threading.Event()
        self.bus_wake, self.bus_wake_write = os.pipe()

    def start_process(self, name, args, env=None, keep=None, stdin=subprocess.DEVNULL,
                      shown=None, program=False):
        """Starts a process whose lines (both outputs) show under its name and
        go to keep; its end is reported at once (report_end). It runs in a
        process group of its own: Ctrl-C on the terminal reaches the console
        alone, which then stops every group itself (close). Should the
        console be killed outright, the process is sent SIGTERM as it ends.
        A program starts in the state inherited sets."""
        ending = ending_with_this_process()
        inherited = self.inherited if program else None

        def preexec():
            ending()
            if inherited is not None:
                inherited()
        process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=stdin, process_group=0, preexec_fn=preexec)
        self.processes.append(process)
        self.names[process] = name
        last_error = []
        relays = [relay_and_keep(process.stdout, name, keep, shown),
                  relay_and_keep(process.stderr, name, keep, shown, last_error)]
        self.relays[process] = relays
        threading.Thread(target=self.report_end, args=(process, relays, last_error),
                         daemon=True).start()
        return process

    def report_end(self, process, relays, last_error):
        """Reaps a process as soon as it ends and, unless the system is being
        stopped, says so on one line once its last lines have come through."""
        status = process.wait()
        ended = time.monotonic()
        deadline = ended + END_REPORT_WAIT
        for relay in relays:
            relay.join(max(0, deadline - time.monotonic()))
        if not self.stop:
            recent = [line for came, line in last_error if ended - came <= LAST_ERROR_AGE]
            show("systemsim", end_text(self.names[process], process.pid, status,
                                       recent[0] if recent else None))

    def output_closed(self, process):
        """Whether a process runs with its output closed: nothing it says
        reaches the system."""
        return process.poll() is None and not any(relay.is_alive()
                                                  for relay in self.relays[process])

    def running(self, name):
        """Whether the process of that name runs."""
        return any(process.poll() is None for process, known in self.names.items()
                   if known == name)

    def traced(self, name):
        """Whether the lines of that trace show: always in a test."""
        return self.console is None or name in self.console

    def module_line_shown(self, line):
        """Whether a line of spisim's shows; the module's receipt of a volume
        level shows as a line of its own in the console."""
        if self.console is not None and line.startswith("module 0: RX") \
                and HOST_VOLUME_WRITE in line:
            words = line.split(HOST_VOLUME_WRITE)[1].split()
            try:
                level = int(words[0], 16)
                show("module", "master volume %d (%d %%)" % (level, volume_percent(level)))
            except (IndexError, ValueError):
                pass  # not the level byte after all: the packet line tells
        return self.traced(SPI_TRACE) or not is_packet_line(line)

    def strovel_line_shown(self, line):
        """Whether a line of strovel's shows in the console. Of its module
        link's stream only the loss and the return of the link show, each as
        a line of the console's, unless TRACE_VARIABLE names the stream."""
        words = line.split(maxsplit=2)
        if not words or words[0] != MODULE_LINK_STREAM:
            return True
        if not self.stop and MODULE_LINK_CLOSED in line:
            show("systemsim", "strovel lost its module link (127.0.0.1:%d)" % MODULE_PORT)
        elif not self.stop and MODULE_LINK_BACK in line:
            show("systemsim", "strovel has its module link again (%s)"
                 % line.split(MODULE_LINK_BACK)[1].strip())
        return self.traced(MODULE_LINK_STREAM)

    def start(self):
        # The programs take fixed ports. A test may follow another run that
        # still holds them for a while; the console says at once who holds them.
        if self.console is None:
            try:
                wait_for(lambda: not busy_ports(), TEST_PORTS_WAIT, "the ports to be free")
            except RuntimeError:
                pass  # named below
        busy = busy_ports()
        if busy:
            raise RuntimeError("the system's ports are in use (another make run?): " + busy)
        program = lambda name: os.path.join(self.build, "apps", name, name)  # noqa: E731
        # The console shows authrel's log; a test keeps it out of its output.
        self.authrel = self.start_process(
            "authrel", [os.path.join(self.build, "apps/authrel/authrel_sim"),
                        "--debugStream", "cacp=n" if self.console is None else "cacp=s"],
            program=True)
        self.start_module()
        wait_for(lambda: listening(ACP_PORT), 20, "authrel")

        # strovel reads its source number from the hardware id switch.
        fill_strovel_tree(self.root, 0, SOURCE_NUMBER)
        env = dict(os.environ, DEVICE_ROOT=self.root)
        self.strovel = self.start_process("strovel", [
            program("strovel"), "--spiIp", "127.0.0.1",
            "--nvfile", os.path.join(self.root, "nvtree.txt"), "--debugStream", self.streams],
            env=dict(env, **self.strovel_env), keep=self.strovel_lines,
            shown=None if self.console is None else self.strovel_line_shown, program=True)
        def strovel_listens():
            if self.strovel.poll() is not None:
                raise RuntimeError("strovel ended with status %d" % self.strovel.returncode)
            return listening(QUIL_PORT) and listening(QIO_PORT)
        wait_for(strovel_listens, 20, "strovel's ports")

        for line in GPIO_LINES:
            make_gpio_line(self.root, line, "in", "1" if line in (104, 81) else "0")
        bus_device = os.path.join(self.root, "dev/ttyS1")
        self.bus_master, _ = open_device_pty(bus_device)
        self.addrel_master, _ = open_device_pty(os.path.join(self.root, "dev/addrel"))
        busmerl_lines = Lines()
        self.busmerl = self.start_process("busmerl", [program("busmerl"), "--routerIp", "127.0.0.1"],
                                          env=env, keep=busmerl_lines, program=True)
        # Its line says the bus is set up; a busmerl without output is seen
        # holding the bus instead (the test then asks until it answers).
        wait_for(lambda: busmerl_lines.count(BUSMERL_BUS_OPEN)
                 or self.output_closed(self.busmerl) and holds(self.busmerl.pid, bus_device),
                 20, "busmerl's bus")
        wait_for(lambda: has_client(QUIL_PORT), 20, "busmerl's link to strovel")
        self.bus_thread = threading.Thread(target=self.watch_bus, daemon=True)
        self.bus_thread.start()
        self.qio = socket.create_connection(("127.0.0.1", QIO_PORT), timeout=5)
        # Connected: the reader waits as long as strovel is silent.
        self.qio.settimeout(None)
        self.qio_lines = Lines()
        self.qio_unshown = 0  # answers the reader keeps but does not show
        threading.Thread(target=self.watch_qio, daemon=True).start()

    def module_trees(self):
        """The device trees the module's stand-ins made so far, the newest last."""
        with self.module_lines.changed:
            return [line[len(SPISIM_READY):] for line in self.module_lines.lines
                    if line.startswith(SPISIM_READY)]

    def start_module(self):
        """The simulated module behind spirel's SPI stand-in, whose input takes
        the module's control commands, and spirel on its device tree as a
        program of this script, so that its end is seen as the others' are.
        A test that stopped the stand-in (spirel then loses its device and
        ends) starts both again so, on a tree of their own."""
        here = os.path.dirname(os.path.abspath(__file__))
        menu = [] if self.menu is None else ["--menu", self.menu]
        trees = len(self.module_trees())
        self.spisim = self.start_process(
            "spisim", [sys.executable, "-u", os.path.join(here, "../spirel/spisim.py")] + menu,
            keep=self.module_lines, stdin=subprocess.PIPE, shown=self.module_line_shown)
        self.stand_ins.append(self.spisim)
        wait_for(lambda: len(self.module_trees()) > trees, 20, "the module's stand-in")
        # Its power lines tell the state it follows the board's signals to.
        spirel_options = ["--debugStream", "cspipwr=s"]
        self.spirel = self.start_process(
            "spirel", [os.path.join(self.build, "apps", "spirel", "spirel")] + spirel_options,
            env=dict(os.environ, DEVICE_ROOT=self.module_trees()[-1]), keep=self.module_lines,
            shown=self.module_line_shown, program=True)
        wait_for(lambda: listening(MODULE_PORT), 20, "spirel")

    # ---- the bus side: the keypad and the other device ---------------------------

    def log(self, text):
        if not self.quiet and self.traced(BUS_TRACE):
            show("bus", text)

    def watch_bus(self):
        splitter = qc.FrameSplitter()
        fds = [self.bus_master, self.addrel_master]
        while not self.stop:
            if self.bus_lent:
                self.bus_stepped_aside.set()
            watched = [fd for fd in fds if not (self.bus_lent and fd == self.bus_master)]
            ready, _, _ = select.select(watched + [self.bus_wake], [], [], 0.2)
            if self.bus_wake in ready:
                os.read(self.bus_wake, 64)
                ready.remove(self.bus_wake)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    fds.remove(fd)
                    continue
                if fd == self.addrel_master:
                    os.write(self.addrel_master, bytes([0, 6]))  # every telegram completed
                    continue
                for wire in splitter.feed(data):
                    self.bus_frame(wire)

    def bus_frame(self, wire):
        try:
            frame = qc.decode(wire)
        except qc.FrameError as error:
            self.log("bad frame (%s)" % error)
            return
        for watcher in list(self.bus_watchers):
            watcher(time.perf_counter(), frame)
        text = frame.describe()
        if frame.type == qc.EVENT and frame.fields()["id"] == ECHO_REPLY:
            self.echo_replies.append((time.perf_counter(), len(wire)))
            self.echo_answered.set()
            if self.console is not None:
                show("bus", "strovel answers ECHO_REPLY to %s" % qc.address_text(frame.target))
        if frame.target == KEYPAD and frame.type in (qc.SET, qc.EVENT):
            self.keypad_shown.append((time.perf_counter(), len(wire)))
            self.keypad_answered.set()
        if self.console is not None:
            self.watch_display(frame)
        self.bus_lines.add(text)
        self.log("<- " + text)
        if frame.target not in self.bus_devices:
            return
        fields = frame.fields()
        if frame.type == qc.SET:
            self.send(frame.target, frame.source, qc.ACK, qc.ack_body(qc.ACK_SET_SEGMENT))
        elif frame.type == qc.EVENT and fields["no_ack"] != 1:
            self.send(frame.target, frame.source, qc.ACK, qc.ack_body(qc.ACK_EVENT))

    @contextlib.contextmanager
    def lend_bus(self):
        """The bus for the caller's own reads within the block; the bus
        thread still answers the addrel stand-in. Frames the caller reads
        go to bus_frame, as the bus thread's do."""
        self.bus_stepped_aside.clear()
        self.bus_lent = True
        os.write(self.bus_wake_write, b"x")
        try:
            if not self.bus_stepped_aside.wait(WAIT):
                raise RuntimeError("the bus thread did not leave the bus")
            yield self.bus_master
        finally:
            self.bus_lent = False
            os.write(self.bus_wake_write, b"x")

    # ---- the keypad's display and the zone's volume, as the console shows them -------

    def watch_display(self, frame):
        """Keeps what the keypad would show from the frames strovel sends it,
        and what strovel reports of the volume."""
        try:
            fields = frame.fields()
        except qc.FrameError:
            return
        if frame.type == qc.EVENT and frame.target == KEYPAD and fields["id"] == MM_NUM_AVAILABLE:
            # The row count of a list whose pages strovel draws itself, in
            # the event's second data word.
            with self.screen_lock:
                self.screen.set_list_size(fields["data2"])
            return
        if frame.type == qc.SET and frame.target == SYSTEM_DISPLAY \
                and fields["source"] == DISPLAY_PATH and self.show_capability(fields["data"]):
            return
        if frame.type == qc.EVENT and frame.target == BROADCAST_ADDRESS:
            if fields["id"] == VOLUME_SYNC:
                # The level in the event's second data word, the mute flag in its first.
                self.zone_volume = fields["data2"]
                show("zone", "strovel reports the volume: %d %%%s" % (
                    fields["data2"], ", muted" if fields["data1"] else ""))
            elif fields["id"] == END_OF_SAG_RESULTS:
                with self.screen_lock:
                    self.screen.end_of_list()
            return
        if frame.target not in (KEYPAD, SYSTEM_DISPLAY):
            return
        with self.screen_lock:
            if frame.type == qc.EVENT and frame.target == KEYPAD and fields["id"] == INIT_DISPLAY:
                self.screen.show(fields["data2"])
            elif frame.type == qc.SET and fields["source"] == LIST_SIZE:
                # The answer to the keypad's reading of the list's size: the
                # size, least significant byte first.
                self.screen.set_list_size(int.from_bytes(fields["data"], "little"))
            elif frame.type == qc.SET and fields["source"] == DISPLAY_PATH \
                    and fields["count"] == 1:
                if not self.screen.apply(fields["data"]):
                    show("keypad", "a display message that does not decode: " +
                         fields["data"].hex(" "))
            else:
                return
            self.screen_changed = time.monotonic()
            self.screen_lock.notify_all()

    @staticmethod
    def show_capability(data):
        """Shows strovel's answer to CAPABILITY_REQUEST, a display message to
        every keypad of the source on its own screen; whether it was one."""
        try:
            items = displaymsg.decode(data)
        except displaymsg.DisplayError:
            return False
        texts = [item.text for item in items
                 if item.get("screen") == CAPABILITY_SCREEN and item.text is not None]
        if not texts:
            return False
        show("bus", "strovel answers the capability text %s to %s"
             % (" ".join('"%s"' % text for text in texts), qc.address_text(SYSTEM_DISPLAY)))
        return True

    def draw_screen(self):
        with self.screen_lock:
            lines = self.screen.draw()
        for line in lines or ["(nothing shown yet)"]:
            show("keypad", line)

    def draw_settled_screens(self):
        """Draws the keypad's display each time a burst of changes ends."""
        with self.screen_lock:
            while not self.stop:
                if self.screen_changed is None:
                    self.screen_lock.wait(1)
                    continue
                left = self.screen_changed + SCREEN_SETTLE - time.monotonic()
                if left > 0:
                    self.screen_lock.wait(left)
                    continue
                self.screen_changed = None
                # A screen just switched to is drawn once something is on it.
                if self.screen.has_content():
                    for line in self.screen.draw():
                        show("keypad", line)

    def volume_level(self, words):
        """The level of volume up, down or N, in percent."""
        takes("volume", words, 1, 1)
        steps = {"up": VOLUME_STEP, "down": -VOLUME_STEP}
        if words[0] in steps:
            return max(0, min(VOLUME_MAX, self.zone_volume + steps[words[0]]))
        return number("volume", words[0], 0, VOLUME_MAX)

    def set_volume(self, level):
        """Sends the level, in percent, as the zone controller does."""
        self.zone_volume = level
        print("the zone controller %s sends VOLUME_SYNC (%d): volume %d %%" % (
            qc.address_text(DEVICE), VOLUME_SYNC, level))
        # The machine's d1 (the level) travels as the event's second data word.
        self.event(DEVICE, VOLUME_SYNC, 0, level)

    def switch_zone(self, words):
        """The zone off or on, as the words name it (["off"] or ["on"], as
        the console's zone command takes them): KeyCode_OFF or KeyCode_ON
        from the zone controller."""
        state = words[0]
        event_id, name = ZONE_KEYS[state]
        print("the zone controller %s sends %s (%d): zone %s" % (
            qc.address_text(DEVICE), name, event_id, state))
        self.event(DEVICE, event_id)

    def program_pids(self):
        """The name and process id of each program that runs."""
        programs = (self.strovel, self.busmerl, self.spirel, self.authrel)
        return [(self.names[process], process.pid) for process in programs
                if process.poll() is None]

    def ended(self, command, *names):
        """Whether one of the named processes has ended, which the console
        then says instead of sending the command."""
        gone = [name for name in names if not self.running(name)]
        if gone:
            print("%s: not sent: %s %s ended" % (command, " and ".join(gone),
                                                  "has" if len(gone) == 1 else "have"),
                  file=sys.stderr)
        return bool(gone)

    def power(self, words):
        """The power signal the words name (["off"] or ["on"], as the
        console's power command takes them), as the board sends it to the
        programs that take it."""
        state = words[0]
        number, name = POWER_SIGNALS[state]
        running = dict(self.program_pids())
        for program in ("strovel", "spirel"):
            if program in running:
                print("power %s: %s to %s (%d)" % (state, name, program, running[program]))
                os.kill(running[program], number)
            else:
                print("power %s: %s has ended" % (state, program))

    def send(self, source, target, msg_type, body):
        wire = qc.encode(target, source, msg_type, body)
        self.log("-> " + qc.decode(wire).describe())
        os.write(self.bus_master, wire)
        return len(wire)

    def event(self, source, event_id, data1=0, data2=0):
        return self.send(source, STROVEL, qc.EVENT,
                         qc.event_body((1, 0), (1, 0), event_id, data1, data2))

    # ---- the simulated module -----------------------------------------------------

    def module_command(self, line):
        """One command of the simulated module's control set (sim/module/
        control.py); its answer shows in module_lines."""
        self.spisim.stdin.write(("module 0 %s\n" % line).encode())
        self.spisim.stdin.flush()

    # ---- QIO ---------------------------------------------------------------------

    def watch_qio(self):
        pending = b""
        while not self.stop:
            try:
                data = self.qio.recv(4096)
            except OSError:
                return
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                text = line.decode(errors="replace")
                self.qio_lines.add(text)
                if self.qio_unshown:
                    self.qio_unshown -= 1
                else:
                    show("qio", text)

    def ready(self):
        """Whether strovel's start-up tasks with the module are done (the
        system status 11.0 reads 1); asked without showing."""
        answers = len(self.qio_lines.lines)
        self.qio_unshown += 1
        self.qio.sendall(b"R 11.0\n")
        self.qio_lines.wait("", WAIT, count=answers + 1)
        return self.qio_lines.lines[answers] == "S 1"

    def qio_command(self, line):
        show("qio", "> " + line)
        self.qio.sendall((line + "\n").encode())

    def command(self, line):
        """Carries out one line typed into the console; False for quit. A
        command given wrongly raises Refused before anything is sent."""
        words = line.split()
        if not words:
            return True
        name, arguments = words[0], words[1:]
        if name not in USAGES:
            print("unknown command %s; type help" % name, file=sys.stderr)
            return True
        carry_out = self.parse(name, arguments)
        needs = COMMAND_NEEDS.get(name)
        if needs and self.ended(name, *needs):
            return True
        return carry_out() is not False

    def parse(self, name, words):
        """What the command does with its words, checked: a function that
        does it."""
        if name in ("qio", "module"):
            takes(name, words, 1)
            send = self.qio_command if name == "qio" else self.module_command
            return lambda: send(" ".join(words))
        if name == "key":
            takes(name, words, 1, 3)
            data = [number(name, word, 0, 0xFFFF) for word in words]
            return lambda: self.event(KEYPAD, *data)
        if name == "list":
            takes(name, words, 0, 1)
            count = number(name, words[0], 1, 0xFFFF) if words else None
            return lambda: self.list_rows(count)
        if name == "volume":
            level = self.volume_level(words)
            return lambda: self.set_volume(level)
        if name in ("power", "zone"):
            takes(name, words, 1, 1)
            if words[0] not in ("off", "on"):
                raise Refused(name, "%s is neither off nor on" % words[0])
            switch = self.power if name == "power" else self.switch_zone
            return lambda: switch(words)
        takes(name, words, 0, 0)
        return {"screen": self.draw_screen, "echo": lambda: self.event(DEVICE, ECHO),
                "capability": lambda: self.event(DEVICE, CAPABILITY_REQUEST),
                "pids": self.print_pids, "help": lambda: print(HELP),
                "quit": lambda: False, "exit": lambda: False}[name]

    def list_rows(self, count):
        """What a keypad does to fetch the first count rows of the list it
        shows (a page of up to KEYPAD_PAGE_ROWS when None): reads the list's
        size, then asks for the rows, unless there are fewer."""
        read_list_size(self)
        with self.screen_lock:
            size = self.screen.list_size
        if not size:
            raise Refused("list", "the list shown has no rows")
        if count is None:
            count = min(KEYPAD_PAGE_ROWS, size)
        elif count > size:
            raise Refused("list", "%d is out of range: the list shown has %d row%s (1 to %d)"
                          % (count, size, "" if size == 1 else "s", size))
        with self.screen_lock:
            self.screen.ask_list(0, count)
        ask_list_window(self, MENU_SCREEN, count)

    def print_pids(self):
        for program, pid in self.program_pids() or [("no program runs", None)]:
            print(program if pid is None else "%-8s %d" % (program, pid))

    def close(self):
        """Stops the programs, then the stand-ins, which remove their trees;
        each process with its group, so that what it started goes with it."""
        self.stop = True
        programs = [p for p in reversed(self.processes) if p not in self.stand_ins]
        for group in (programs, self.stand_ins):
            for process in group:
                signal_group(process, signal.SIGTERM)
            for process in group:
                try:
                    process.wait(timeout=CLOSE_WAIT)
                except subprocess.TimeoutExpired:
                    signal_group(process, signal.SIGKILL)
                    process.wait()


def signal_group(process, signum):
    """Sends the signal to the process group a running process leads."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            pass  # it has just ended


def file_version(path):
    """What changes each time the NV store writes its file (a new file is
    renamed over the old one), or None while there is none."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return (st.st_ino, st.st_mtime_ns)


def check_deferred_nv_write(system):
    """Ten persistent QIO writes within 3 s write the NV file once, 5 s after
    the last of them."""
    path = os.path.join(system.root, "nvtree.txt")
    time.sleep(6)  # what start-up stored is on flash by now
    version = file_version(path)
    for value in range(1, 11):
        if value > 1:
            time.sleep(0.3)
        system.qio_command("W 6.3.7.11 %d" % value)
    last = time.monotonic()
    writes = []
    while time.monotonic() < last + 10:
        now = file_version(path)
        if now != version:
            writes.append(time.monotonic() - last)
            version = now
        time.sleep(0.02)
    assert len(writes) == 1, "the NV file was written %d times, not once" % len(writes)
    assert 4.4 <= writes[0] <= 8, "the NV file was written %.1f s after the last write" % writes[0]


def shown_text(text):
    """How a text a display message carries reads in a decoded frame."""
    return " ".join("%02x" % byte for byte in text.encode())


def read_list_size(system):
    """What a keypad does first to fetch a page of the list it shows: names
    itself as the browsing keypad and reads the list's size; returns once
    the answer has come."""
    keypad = (KEYPAD[2], KEYPAD[1], KEYPAD[0], 0)  # controller:zone:keypad, a word
    size_answer = "<- %s" % qc.path_text(LIST_SIZE)
    answered = system.bus_lines.count(size_answer)  # those of earlier pages
    system.send(KEYPAD, STROVEL, qc.SET, qc.set_body(LIST_KEYPAD, ANSWER_PATH, bytes(keypad)))
    system.send(KEYPAD, STROVEL, qc.GET, qc.get_body(LIST_SIZE, ANSWER_PATH))
    system.bus_lines.wait(size_answer, WAIT, count=answered + 1)


def ask_list_window(system, screen, count):
    """The keypad asks for the first count rows of the list it shows."""
    window = (bytes([screen, 0]) + (0).to_bytes(4, "little") + count.to_bytes(4, "little") +
              (0).to_bytes(2, "little") + bytes(KEYPAD) + bytes([0]))
    system.send(KEYPAD, STROVEL, qc.SET, qc.set_body(LIST_WINDOW, ANSWER_PATH, window))


def request_list_page(system, screen, count):
    """What a keypad does to fetch the first page of the list it shows: names
    itself as the browsing keypad, reads the list's size, then asks for the
    window."""
    read_list_size(system)
    ask_list_window(system, screen, count)


def check_top_menu(system):
    """MENU shows the menu screen titled "Menu"; the page the keypad then asks
    for holds the top menu's rows."""
    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(shown_text("Menu"), WAIT)
    request_list_page(system, MENU_SCREEN, 6)
    for row in ("Now Playing", "Pandora", "SiriusXM", "TuneIn"):
        system.bus_lines.wait(shown_text(row), WAIT)


def check_module_variables(system):
    """Variables backed by the module and the coprocessor, over QIO: the
    device id comes from authrel's stand-in; a subscription to a network
    variable asks the module; the admin strings and then the mode reach the
    module's network registers; a Wi-Fi row write reaches its Wi-Fi
    registers; a write the variable refuses answers an error."""
    q, module = system.qio_lines, system.module_lines
    system.qio_command("S 6.6.1.3.0 string")
    q.wait('N 6.6.1.3.0 "', WAIT)
    device_id = [line for line in q.lines if line.startswith('N 6.6.1.3.0 "')][0]
    assert device_id.split('"')[1].isdigit(), "the device id reads %r" % device_id
    system.qio_command("S 6.3.7.9.0.0 string")
    q.wait("N 6.3.7.9.0.0 ", WAIT)
    for command in ("W 6.3.7.9.0.3 10.0.0.5", "W 6.3.7.9.0.4 255.255.255.0",
                    "W 6.3.7.9.0.5 10.0.0.1", "W 6.3.7.9.0.6 10.0.0.2", "W 6.3.7.9.0.2 1"):
        system.qio_command(command)
    for written in ("l=8 10.0.0.5", "l=13 255.255.255.0", "l=8 10.0.0.1", "l=8 10.0.0.2"):
        module.wait(written, WAIT)
    for command in ("W 6.6.7.3.0.0 home|net", "W 6.6.7.3.0.1 WPA2PSK", "W 6.6.7.3.0.2 AES",
                    "W 6.6.7.3.0.3 pass", "W 6.6.7.1 1"):
        system.qio_command(command)
    module.wait("l=8 home|net", WAIT)
    system.qio_command("W 6.3.7.9.0.2 2")
    q.wait("E write failed: W 6.3.7.9.0.2 2", WAIT)


def check_node_without_data(system):
    """6.3.1.0 is a bus object that refuses every read: over QIO its local
    read and its one-shot read are answered with an error, its subscription
    with nothing, and strovel goes on serving after a write elsewhere."""
    q = system.qio_lines
    system.qio_command("G 6.3.1.0")
    q.wait("E value not available: 6.3.1.0", WAIT)
    system.qio_command("R 6.3.1.0")
    q.wait("E value not available", WAIT, count=2)
    system.qio_command("S 6.3.1.0")
    system.qio_command("W 6.3.7.5 unrelated")
    system.qio_command("R 6.3.7.5")
    q.wait("S unrelated", WAIT)
    assert system.strovel.poll() is None, "strovel stopped"
    system.qio_command("U 6.3.1.0")


def choose_row(system, row):
    """The keypad chooses row n (from 0) of the list it shows: the low word of
    the index in the event's second data word."""
    system.event(KEYPAD, KEY_CHOOSE_ROW, 0, row)


def check_provider_walk(system):
    """From the top menu into TuneIn's lists on the simulated module, down to a
    station: choosing it plays it, and the keypad is sent to now playing with
    the station's name on the source screen, TuneIn's."""
    now_playing = "%s <- %s  1.0 <- 1.0  event 230 (%d, %d)" % (
        qc.address_text(KEYPAD), qc.address_text(STROVEL), TUNEIN_PROVIDER_MODE,
        NOW_PLAYING_SCREEN)
    shown_before = system.bus_lines.count(now_playing)
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    system.bus_lines.wait(shown_text("TuneIn"), WAIT, count=2)  # the row, then the title
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(shown_text("Local Radio"), WAIT)
    choose_row(system, 0)
    system.bus_lines.wait(shown_text("Local Radio"), WAIT, count=2)
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(shown_text("Harbour FM"), WAIT)
    choose_row(system, 0)
    system.bus_lines.wait(now_playing, WAIT, count=shown_before + 1)
    system.bus_lines.wait(shown_text("Harbour FM"), WAIT, count=2)


def check(system):
    """The system test: start-up reaches StreamerReady, a keypad's keys create
    its UI once, MENU shows the top menu and the keypad walks into TuneIn's
    lists and plays a station, ECHO and CAPABILITY_REQUEST are
    answered, an address above 250 does not stop strovel, power down serves
    nothing until power up, module-backed variables reach the module and the
    coprocessor, a bus object without a value answers QIO's reads with an
    error, a burst of persistent writes is saved once, and QIO's X ends
    strovel cleanly."""
    s = system.strovel_lines
    s.wait("Streamer is READY", 30)
    system.qio_command("R 11.0")
    system.qio_lines.wait("S ", WAIT)
    assert system.qio_lines.lines[-1] == "S 1", "11.0 is not 1 once ready"
    # The source number came from the hardware id switch of the tree.
    system.qio_command("R 6.6.6.0")
    system.qio_lines.wait("S ", WAIT, count=2)
    assert system.qio_lines.lines[-1] == "S %d" % SOURCE_NUMBER, "the id switch reads wrong"

    system.event(KEYPAD, 37)
    s.wait("SysProxy: CREATE NEW UI: UI:0:3:5", WAIT)
    check_top_menu(system)
    check_provider_walk(system)
    assert s.count("CREATE NEW UI") == 1, "the keypad's UI was created more than once"

    system.event(DEVICE, 480)
    system.bus_lines.wait("event 481", WAIT)
    system.event(DEVICE, 490)
    system.bus_lines.wait("125:0:121 <- 0:125:1", WAIT)

    system.qio_command("E 1 251:0:81")
    s.wait("ADDRESS ABOVE 250", WAIT)
    system.qio_command("R 11.0")
    system.qio_lines.wait("S ", WAIT, count=3)
    assert system.strovel.poll() is None, "strovel stopped"

    # Powered down nothing is served; powered up the resume events go out.
    system.strovel.send_signal(signal.SIGRTMIN + 1)
    s.wait("streamerMain: POWERED_DOWN", WAIT)
    system.qio_command("R 11.0")
    time.sleep(0.5)
    assert system.qio_lines.count("S ") == 3, "strovel answered while powered down"
    system.strovel.send_signal(signal.SIGRTMIN)
    s.wait("streamerMain: POWERED_UP", WAIT)
    system.qio_lines.wait("S ", WAIT, count=4)

    check_module_variables(system)
    check_node_without_data(system)
    check_deferred_nv_write(system)

    system.qio_command("X")
    status = system.strovel.wait(timeout=WAIT)
    assert status == 0, "strovel ended with status %d after X" % status
    print("check passed")


def memory(pid):
    """PSS and private dirty of a process, in kB, from smaps_rollup."""
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            fields = line.split()
            if fields[0] in ("Pss:", "Private_Dirty:"):
                values[fields[0].rstrip(":")] = int(fields[1])
    return values


def report(what, presses, timed):
    samples, request_bytes, answer_bytes = timed
    median = samples[len(samples) // 2]
    p99 = samples[min(len(samples) - 1, int(len(samples) * 0.99))]
    floor = (request_bytes + answer_bytes) * 10 * 1000.0 / BUS_BAUD
    print("bench: %s, %d presses: median %.3f ms, p99 %.3f ms, max %.3f ms; the same frames "
          "(%d + %d bytes) at the bus line rate of %d baud: %.1f ms, ratio %.3f"
          % (what, presses, median, p99, samples[-1], request_bytes, answer_bytes, BUS_BAUD,
             floor, median / floor), flush=True)


def bench(system, presses):
    """Two roads through busmerl and strovel, each from a frame written onto
    the bus to the first answer read back from it, beside their floor: ECHO
    to ECHO_REPLY (the system machine answers), and a keypad's key to its
    display (MENU and Back in turn: the keypad's UI, the task processor for
    MENU's GoHome, the display sender). Then a keypad's page turns over a
    list on the module, across the module's page and within it; then
    strovel's idle memory."""
    system.strovel_lines.wait("Streamer is READY", 30)
    time.sleep(1)
    system.quiet = True
    system.event(KEYPAD, KEY_BACK)  # creates the keypad's UI
    system.strovel_lines.wait("CREATE NEW UI", WAIT)
    time.sleep(0.5)
    # Timed as strovel runs by default, every debug stream off: the script
    # reads "cstreamer" only for the waits above.
    redirect_streams(system, BENCH_STREAMS.replace("=s", "=n"))
    roads_beside_floor(system, presses)
    redirect_streams(system, BENCH_STREAMS)
    system.quiet = False
    bench_page_turns(system, PAGE_TURNS)
    time.sleep(2)
    m = memory(system.strovel.pid)
    print("bench: strovel idle: PSS %d kB, private dirty %d kB" % (m["Pss"], m["Private_Dirty"]),
          flush=True)


def redirect_streams(system, spec):
    """Redirects strovel's debug streams by QIO's > command; returns once
    strovel has taken it (it answers the next command after it)."""
    system.qio.sendall(("> %s\n" % spec).encode())
    if not system.ready():
        raise RuntimeError("strovel is no longer ready")


def wait_keypad_quiet(system):
    """Until strovel has sent the keypad nothing for KEYPAD_QUIET_SECONDS."""
    end = time.monotonic() + WAIT
    while True:
        shown = len(system.keypad_shown)
        time.sleep(KEYPAD_QUIET_SECONDS)
        if len(system.keypad_shown) == shown:
            return
        if time.monotonic() > end:
            raise RuntimeError("strovel keeps sending the keypad display frames")


def enter_list(system, row, first_row):
    """The keypad chooses the row of the list it shows and fetches the first
    page of the list that opens, whose first row reads first_row."""
    screens = system.bus_lines.count(LIST_SCREEN_SHOWN)
    shown = system.bus_lines.count(shown_text(first_row))
    choose_row(system, row)
    system.bus_lines.wait(LIST_SCREEN_SHOWN, WAIT, count=screens + 1)
    request_list_page(system, MENU_SCREEN, KEYPAD_PAGE_ROWS)
    system.bus_lines.wait(shown_text(first_row), WAIT, count=shown + 1)
    wait_keypad_quiet(system)


def timed_page_turn(system):
    """One page forward: ms from the key's frame to strovel's first display
    frame for the keypad, and whether the module sent views for it. Returns
    once the page has gone out."""
    views = system.module_lines.count(MODULE_VIEW_SENT)
    system.keypad_answered.clear()
    system.keypad_shown.clear()
    start = time.perf_counter()
    system.event(KEYPAD, KEY_PAGE_FORWARD)
    if not system.keypad_answered.wait(WAIT):
        raise RuntimeError("no display frame for the page turn within %d s" % WAIT)
    took = (system.keypad_shown[0][0] - start) * 1000
    wait_keypad_quiet(system)
    return took, system.module_lines.count(MODULE_VIEW_SENT) > views


def spread_text(samples):
    samples = sorted(samples)
    return "median %.1f ms, min %.1f ms, max %.1f ms" % (samples[len(samples) // 2], samples[0],
                                                         samples[-1])


def bench_page_turns(system, turns):
    """Page turns over a module list: each sample enters the list afresh (its
    first module page), pages forward within that page, then once more across
    its end. Prints the turns across the module's page beside the turns within
    it, which strovel answers from the rows it holds."""
    system.quiet = True
    screens = system.bus_lines.count(LIST_SCREEN_SHOWN)
    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(LIST_SCREEN_SHOWN, WAIT, count=screens + 1)
    shown = system.bus_lines.count(shown_text("TuneIn"))
    request_list_page(system, MENU_SCREEN, KEYPAD_PAGE_ROWS)
    system.bus_lines.wait(shown_text("TuneIn"), WAIT, count=shown + 1)
    wait_keypad_quiet(system)
    for row, first_row in LONG_LIST_WALK[:-1]:
        enter_list(system, row, first_row)
    list_row, first_row = LONG_LIST_WALK[-1]
    within, across = [], []
    # Within its first module page the keypad pages forward this often at most.
    turns_in_page = MODULE_PAGE_ROWS // KEYPAD_PAGE_ROWS
    for _ in range(turns):
        enter_list(system, list_row, first_row)
        for _ in range(turns_in_page + 1):
            took, reached_module = timed_page_turn(system)
            (across if reached_module else within).append(took)
            if reached_module:
                break
        else:
            raise RuntimeError("%d page turns did not leave the module's first page"
                               % (turns_in_page + 1))
        system.event(KEYPAD, KEY_BACK)
        wait_keypad_quiet(system)
    system.quiet = False
    print("bench: page turn across the module's %d-row page (keypad pages of %d rows), %d turns: "
          "%s; within the module's page, %d turns: %s"
          % (MODULE_PAGE_ROWS, KEYPAD_PAGE_ROWS, len(across), spread_text(across), len(within),
             spread_text(within)), flush=True)


BENCH_ROUNDS = 9
# The floor's chain, built by the benchmark build (make bench).
ECHO_CHAIN = os.path.join("bench", "echo_chain")
# After an answer the reader takes what else comes until the bus has been
# quiet this long, so the rest of the answer (a screen's frames, each
# acknowledged) goes through before the next frame.
ANSWER_PACE = 0.02


def time_answer(bus, frame, is_answer, on_frame=lambda wire: None):
    """Seconds from writing the frame onto the bus to the read that brings
    the first frame is_answer takes, then the frames that follow until the
    bus is quiet for ANSWER_PACE. Every frame read goes to on_frame, once the
    time is taken. Both sides of the benchmark are timed by this one loop,
    so that the script's own cost weighs on both alike: the time is read as
    the read returns, before any frame is looked at."""
    splitter = qc.FrameSplitter()
    start = time.perf_counter()
    os.write(bus, frame)
    answered = None
    wires = []
    while answered is None:
        ready, _, _ = select.select([bus], [], [], 2)
        if not ready:
            raise RuntimeError("no answer on the bus within 2 s")
        data = os.read(bus, 4096)
        read_at = time.perf_counter()
        for wire in splitter.feed(data):
            wires.append(wire)
            if answered is None and is_answer(wire):
                answered = read_at
    for wire in wires:
        on_frame(wire)
    while select.select([bus], [], [], ANSWER_PACE)[0]:
        for wire in splitter.feed(os.read(bus, 4096)):
            on_frame(wire)
    return answered - start


class EchoChain:
    """The floor under both roads: the same road (a pseudo-terminal bus, a
    relay to a TCP peer and back) through programs that do nothing else."""

    def __init__(self, program):
        self.bus, far_end = open_device_pty_pair()
        self.process = subprocess.Popen([program, os.ttyname(far_end)], stdout=subprocess.PIPE)
        os.close(far_end)
        if self.process.stdout.readline().strip() != b"ready":
            self.close()
            raise RuntimeError("the floor's chain did not start")

    def round_trip(self, frame):
        """Seconds from writing the frame onto the bus to reading it back."""
        return time_answer(self.bus, frame, lambda wire: True)

    def close(self):
        self.process.terminate()
        self.process.wait()
        os.close(self.bus)


def open_device_pty_pair():
    """A raw pseudo-terminal: the near end and the far end."""
    near, far = pty.openpty()
    tty.setraw(far)
    return near, far


def spread(values):
    values = sorted(values)
    return values[0], values[len(values) // 2], values[-1]


def median(values):
    return sorted(values)[len(values) // 2]


def is_keypad_display(wire):
    """Whether a frame is a display message or event for the keypad: a SET or
    an EVENT to its address (the header is never escaped)."""
    return len(wire) > qc.HEADER_SIZE and tuple(wire[1:4]) == KEYPAD and \
        wire[7] in (qc.SET, qc.EVENT)


def is_echo_reply(wire):
    """Whether a frame is an ECHO_REPLY (strovel sends it to 0:0:127)."""
    if len(wire) <= qc.HEADER_SIZE or wire[7] != qc.EVENT:
        return False
    try:
        return qc.decode(wire).fields()["id"] == ECHO_REPLY
    except qc.FrameError:
        return False


class Road:
    """A road through busmerl and strovel as the benchmark times it: the
    frames it sends in turn, what answers them, and what was measured."""

    def __init__(self, name, frames, is_answer):
        self.name = name
        self.frames = frames
        self.is_answer = is_answer
        self.presses = []  # ms, every press
        self.floors = []  # ms, the floor beside each press
        self.answer_bytes = None  # of the first answer
        self.pairs = 0  # pairs timed so far: the next one's order
        self.round_ratios = []  # the round's median press / its median floor
        self.pair_ratios = []  # each press / the floor beside it

    def time_round(self, system, chain, pairs):
        """pairs presses, each beside the same frame through the floor's
        chain (when there is one), one right after the other, the order
        swapped every pair."""
        presses, floors = [], []

        def keep_answer(wire):
            if self.answer_bytes is None and self.is_answer(wire):
                self.answer_bytes = len(wire)
            system.bus_frame(wire)

        with system.lend_bus() as bus:
            for _ in range(pairs):
                frame = self.frames[self.pairs % len(self.frames)]

                def press():
                    presses.append(time_answer(bus, frame, self.is_answer, keep_answer) * 1000)

                def floor():
                    if chain is not None:
                        floors.append(chain.round_trip(frame) * 1000)
                for side in (press, floor) if self.pairs % 2 == 0 else (floor, press):
                    side()
                self.pairs += 1
        self.presses.extend(presses)
        self.floors.extend(floors)
        if floors:
            self.round_ratios.append(median(presses) / median(floors))
            self.pair_ratios.extend(p / f for p, f in zip(presses, floors))

    def report_beside_floor(self, rounds, pairs):
        print("bench: %s beside its floor (the same frame through a pty -> relay -> TCP echo "
              "chain, both read by the same loop), %d rounds of %d pairs, one press of each "
              "in turn and the order swapped every pair: median %.3f ms, floor %.3f ms; "
              "ratio per round min / median / max %.2f / %.2f / %.2f, pooled per pair %.2f"
              % ((self.name, rounds, pairs, median(self.presses), median(self.floors))
                 + spread(self.round_ratios) + (median(self.pair_ratios),)), flush=True)


def roads_beside_floor(system, presses):
    """ECHO and key to display, each beside its floor, the same frame through
    the echo chain, in alternated rounds of the same run (the road that goes
    first changes from round to round). The script reads the bus itself for
    both sides (time_answer), the bus thread stepping aside. Prints each
    road's time over all presses against the bus's line rate, then each
    road's ratio to its floor."""
    program = os.path.join(system.build, ECHO_CHAIN)
    chain = EchoChain(program) if os.access(program, os.X_OK) else None
    per_round = max(1, presses // BENCH_ROUNDS)
    echo = Road("ECHO to ECHO_REPLY",
                [qc.encode(STROVEL, DEVICE, qc.EVENT, qc.event_body((1, 0), (1, 0), ECHO))],
                is_echo_reply)
    keys = Road("key to display (MENU and Back in turn)",
                [qc.encode(STROVEL, KEYPAD, qc.EVENT, qc.event_body((1, 0), (1, 0), key, 0, 0))
                 for key in (KEY_MENU, KEY_BACK)],
                is_keypad_display)
    try:
        for round_number in range(BENCH_ROUNDS):
            for road in (echo, keys) if round_number % 2 == 0 else (keys, echo):
                road.time_round(system, chain, per_round)
    finally:
        if chain is not None:
            chain.close()
    for road in (echo, keys):
        report(road.name, len(road.presses),
               (sorted(road.presses), len(road.frames[-1]), road.answer_bytes))
    if chain is None:
        print("bench: ECHO and key to display beside their floor: %s not built (make bench "
              "builds it)" % ECHO_CHAIN, flush=True)
        return
    for road in (echo, keys):
        road.report_beside_floor(BENCH_ROUNDS, per_round)


def start_system(root, build, streams=STROVEL_STREAMS, strovel_env=None, console=None,
                 menu=None, made=None, inherited=None):
    """A started System; RuntimeError when it does not start. It is closed
    however its start ends early (a stop signal included). Each System made
    is added to made, when given, for a caller that must close it even if a
    stop signal cuts this short."""
    for attempt in range(3):
        system = System(root, build, streams, strovel_env, console, menu, inherited)
        if made is not None:
            made.append(system)
        try:
            system.start()
            return system
        except BaseException as error:
            system.close()
            # Another run took a fixed port between the look and the bind:
            # start again once it is free.
            if not isinstance(error, RuntimeError) or attempt == 2 \
                    or not system.strovel_lines.count("already in use"):
                raise
        time.sleep(2)


def run_test(name, tree_prefix, build, check, streams=STROVEL_STREAMS, strovel_env=None,
             prepare=None, inherited=None):
    """A system test's run: starts the system in a temporary tree, runs
    check(system) (after prepare(system), when given), prints "NAME: passed"
    or "NAME: FAILED: why" and answers the exit status."""
    with temporary_tree(tree_prefix) as root:
        system = None
        try:
            system = start_system(root, build, streams, strovel_env, inherited=inherited)
            if prepare is not None:
                prepare(system)
            check(system)
            print("%s: passed" % name, flush=True)
            return 0
        except (RuntimeError, AssertionError) as error:
            print("%s: FAILED: %s" % (name, error), flush=True)
            return 1
        finally:
            if system is not None:
                system.close()


def run_named_test(script, usage, runs, tree_prefix, streams, argv):
    """A test script's main, for "SCRIPT BUILD NAME": runs[NAME] is (check,
    strovel's extra environment); the usage text and status 2 for anything
    else."""
    if len(argv) != 3 or argv[2] not in runs:
        print(usage)
        return 2
    build, name = os.path.abspath(argv[1]), argv[2]
    check, strovel_env = runs[name]
    return run_test("%s: %s" % (script, name), tree_prefix, build, check, streams,
                    strovel_env=strovel_env)


def console_traces(variable):
    """What the console shows whole of what the variable names (the bus,
    the SPI packets, and strovel's module link stream, which strovel always
    writes to the console), and strovel's debug streams: the console's and
    the variable's other names."""
    names = [name for name in variable.replace(",", " ").split() if name]
    own = {name for name in names if name in (BUS_TRACE, SPI_TRACE, MODULE_LINK_STREAM)}
    streams = [CONSOLE_STREAMS] + [name for name in names if name not in own]
    return own, ",".join(streams) + "=s"


def run_console(system, on_terminal):
    """Draws the keypad's display as it changes, and once strovel is ready
    (or has not become so within the wait) prints how to work the console;
    then takes commands from its terminal, when it was started on one."""
    threading.Thread(target=system.draw_settled_screens, daemon=True).start()
    try:
        wait_for(system.ready, WAIT, "strovel")
    except RuntimeError:
        print("strovel is not ready yet; the commands work once it is", flush=True)
    if not on_terminal:
        # Without a terminal the system runs until it is stopped.
        print("running; Ctrl-C or SIGTERM stops everything", flush=True)
        while True:
            time.sleep(3600)
    print(INTRODUCTION + HELP, flush=True)
    for line in typed_lines():
        try:
            if not system.command(line):
                break
        except Refused as refusal:
            print(refusal, file=sys.stderr, flush=True)
        except RuntimeError as error:  # no answer in time
            print("%s: %s" % (line.strip(), error), file=sys.stderr, flush=True)


def typed_lines():
    """The lines typed into the console until its input ends (Ctrl-D),
    which stops everything as quit does, or its terminal goes, which stops
    it as a hang-up does (the watch of hang_up_when_gone may come first)."""
    while True:
        try:
            line = sys.stdin.readline()
        except OSError:  # read as the terminal went
            line = ""
        if not line:
            if not os.isatty(sys.stdin.fileno()):
                hang_up()
            return
        yield line


def hang_up():
    """Stops the console as the kernel's hang-up signal does."""
    os.kill(os.getpid(), signal.SIGHUP)


def hang_up_when_gone():
    """Once the terminal the console reads has gone, stops the console as a
    hang-up signal does, whenever it goes (while the system starts, too) and
    whether or not it is the console's controlling terminal (only that one
    sends the signal)."""
    def watch():
        poller = select.poll()
        # No event asked for: the hang-up and the errors come all the same,
        # and what is typed waits for the console.
        poller.register(sys.stdin.fileno(), 0)
        poller.poll()
        hang_up()
    threading.Thread(target=watch, daemon=True).start()


def close_systems(systems):
    """Stops every process of the systems; a further stop signal cannot cut
    this short."""
    ignore_stop_signals()
    for system in systems:
        system.close()


def tell_outliving(processes):
    """Says, one line for each session, what goes on after the console of
    what strovel started (an online update runs in a session of its own by
    design), and that the run's temporary files go once it has ended."""
    sessions = {}
    for pid, command in processes.items():
        with contextlib.suppress(OSError):  # ended meanwhile
            sessions.setdefault(os.getsid(pid), []).append(command)
    for session, commands in sorted(sessions.items()):
        if any(UPDATE_SCRIPT in command for command in commands):
            what = "an online update goes on (session %d): `%s` shows it while it runs" % (
                session, UPDATE_SEEN)
        else:
            what = "session %d goes on (%s)" % (session, "; ".join(commands))
        with contextlib.suppress(OSError):  # an output that has gone
            print("%s; the run's temporary files go once it has ended" % what, flush=True)


def failed(text):
    """The console's one line on standard error for a run that cannot go on."""
    print("FAILED: %s" % text, file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder")
    parser.add_argument("--check", action="store_true", help="run the system test and end")
    parser.add_argument("--bench", type=int, metavar="PRESSES",
                        help="measure the key-to-display latency and strovel's memory, then end")
    parser.add_argument("--menu", metavar="FILE",
                        help="the simulated module's menu (default: sim/module/menu.json)")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    # Asked before anything starts: a terminal that has gone no longer reads
    # as one.
    on_terminal = sys.stdin.isatty()
    name_output("systemsim")
    stop_on_signals()
    if on_terminal:
        hang_up_when_gone()
    status = 0
    try:
        if options.menu is not None:
            # A menu the module cannot load stops the run before anything starts.
            try:
                Menu.load(options.menu)
            except MenuError as error:
                failed("the simulated module's %s" % error)
                return 1
        with temporary_tree(TREE_PREFIX, outlived=tell_outliving) as root:
            # Measured with the trace of every event off.
            streams = BENCH_STREAMS if options.bench else STROVEL_STREAMS
            console = None
            if not (options.check or options.bench):
                console, streams = console_traces(os.environ.get(TRACE_VARIABLE, ""))
            systems = []
            try:
                try:
                    system = start_system(root, build, streams, console=console,
                                          menu=options.menu, made=systems)
                    if options.check:
                        check(system)
                    elif options.bench:
                        bench(system, options.bench)
                    else:
                        run_console(system, on_terminal)
                except (RuntimeError, AssertionError) as error:
                    failed(error)
                    status = 1
                finally:
                    close_systems(systems)
            finally:
                # A stop signal raises once: should it come as the close
                # above begins and cut it short, this close runs whole,
                # before the tree goes.
                close_systems(systems)
    except StopRequested as stop:
        status = 128 + stop.signum
    return status


if __name__ == "__main__":
    sys.exit(main())
