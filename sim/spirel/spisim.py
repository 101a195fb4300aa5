#!/usr/bin/env python3
"""The simulated streaming module (sim/module) behind spirel's SPI side.

Makes a device tree (DEVICE_ROOT) with one pseudo-terminal per module as
dev/spidev1.<i> and the request line of module 0 as a GPIO value file, and
serves the modules until standard input ends, "quit" is read or a stop signal
(SIGINT, SIGTERM, SIGHUP) comes; the temporary tree goes every way out.

Commands on standard input, one a line (hex bytes separated by blanks):
  msg <i> <hex...>    queue a module message (end it with ff)
  long <i> <n>        queue a message of n bytes, only the last one ff
  silent <i> 0|1      never answer (1) or answer again (0)
  hold <i> 0|1        keep the request line high (1) or follow the queue (0)
  park <i> 0|1        keep the module's messages queued, the request line low
                      and reads unanswered (1), or send them (0)
  module <i> <command>  a command of the module's control set (sim/module/
                      control.py: packet, view, raw, fault, dump, log, help)
  quit
Reports on standard output, one a line:
  ready <root>        the tree is set up
  rx <i> <hex...>     a packet the module received
  tx <i> <hex...>     a message the module sent
  init <i>            the power-up init word 00 49 00 05 arrived
  module <i>: ...     the module's own packet log and command answers

With --run PROGRAM [-- OPTIONS], starts PROGRAM (spirel) with DEVICE_ROOT
set to the tree and ends when it ends. --names starts every line with the
name of its writer: "spisim: " for the lines above, the program's name for
the program's output.
"""
import argparse
import collections
import os
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # sim/
from spirel.spi_front import INIT_WORD, SpiFrontEnd  # noqa: E402
from simkit.devtree import make_device_tree, temporary_tree  # noqa: E402
from simkit.lifetime import ending_with_this_process  # noqa: E402
from simkit.output import NamedLines, name_output, relay_named  # noqa: E402
from module import control  # noqa: E402
from module.core import ModuleCore  # noqa: E402
from module.menu import Menu, MenuError  # noqa: E402

END_MARK = 0xFF
# The longest a pass of the run loop waits for input (s): the program's end
# and the status reports are looked at once a pass.
LOOP_WAIT = 0.1


class SpiModule:
    """The module core behind the SPI front end: host packets go in whole,
    the core's output is cut into messages at their end marks."""

    def __init__(self, core):
        self.core = core
        self.outbox = collections.deque()
        self.partial = bytearray()
        core.transmit = self.collect
        core.close_link = lambda: None  # an SPI link has no connection to drop

    def collect(self, data):
        for b in data:
            self.partial.append(b)
            if b == END_MARK:
                self.outbox.append(bytes(self.partial))
                self.partial.clear()

    def receive(self, packet):
        # spirel sends the init word as the board powers the module up; a
        # module that starts afresh has lost the messages it still held.
        if packet == INIT_WORD and self.core.power_up():
            self.outbox.clear()
            self.partial.clear()
        # The init word comes without an end mark; the core cuts at them.
        self.core.receive(packet if packet.endswith(b"\xff") else packet + b"\xff")


def hexline(data):
    return " ".join("%02x" % b for b in data)


def report(kind, index, data):
    line = "%s %d" % (kind, index)
    if data:
        line += " " + hexline(data)
    print(line, flush=True)


def long_message(n):
    return bytes(i % 0xFE for i in range(max(n, 1) - 1)) + bytes([END_MARK])


def command(line, fronts):
    words = line.split()
    if not words:
        return True
    if words[0] == "quit":
        return False
    try:
        front = fronts[int(words[1])]
        if words[0] == "msg":
            front.core.outbox.append(bytes(int(w, 16) for w in words[2:]))
        elif words[0] == "long":
            front.core.outbox.append(long_message(int(words[2])))
        elif words[0] == "silent":
            front.silent = words[2] == "1"
        elif words[0] == "hold":
            front.hold = words[2] == "1"
        elif words[0] == "park":
            front.parked = words[2] == "1"
        elif words[0] == "module":
            for answer in control.handle(front.core.core, " ".join(words[2:])):
                print("module %d: %s" % (front.index, answer), flush=True)
        else:
            raise ValueError(words[0])
        front.service()
    except (IndexError, KeyError, ValueError) as error:
        print("error %s: %s" % (line.strip(), error), file=sys.stderr, flush=True)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", help="device tree to fill (default: a temporary one)")
    parser.add_argument("--modules", default="0", help="module indexes, comma separated")
    parser.add_argument("--notify", type=float, default=0,
                        help="module 0 queues a device-status report every N seconds")
    parser.add_argument("--menu", help="the modules' menu file (default sim/module/menu.json)")
    parser.add_argument("--run", help="program to start on the tree")
    parser.add_argument("--names", action="store_true",
                        help="start each line with the name of its writer")
    parser.add_argument("options", nargs="*", help="options of the program")
    args = parser.parse_args()
    if args.menu:
        try:
            Menu.load(args.menu)  # a menu that cannot be used stops the run before anything starts
        except MenuError as error:
            parser.error(str(error))
    if args.names:
        name_output("spisim")
    stop = StopSignals()
    if args.root:
        make_device_tree(args.root)
        serve(args, args.root, stop)
    else:
        with temporary_tree("spirel-root-") as root:
            serve(args, root, stop)


class StopSignals:
    """Whether a stop signal came (make run ends, Ctrl-C, a closed terminal).

    The handler only takes note and the run loop ends at its next pass: a
    signal never cuts into the making of the tree or the clean-up, however
    many arrive and whenever they arrive (Ctrl-C reaches the whole group, and
    whoever started the stand-in then sends SIGTERM as well)."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def __init__(self):
        self.requested = False
        for signum in self.SIGNALS:
            signal.signal(signum, self.take_note)

    def take_note(self, *_):
        self.requested = True


def serve(args, root, stop):
    fronts = {}
    child = None
    try:
        for index in (int(i) for i in args.modules.split(",")):
            menu = Menu.load(args.menu) if args.menu else None
            core = SpiModule(ModuleCore(out=NamedLines("module %d" % index, sys.stdout), menu=menu))
            fronts[index] = SpiFrontEnd(root, index, core, report)
        print("ready %s" % root, flush=True)

        if args.run:
            env = dict(os.environ, DEVICE_ROOT=root)
            # The program ends with the stand-in, even one killed outright.
            if args.names:
                child = subprocess.Popen([args.run] + args.options, env=env,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         preexec_fn=ending_with_this_process())
                relay_named(child.stdout, os.path.basename(args.run))
            else:
                child = subprocess.Popen([args.run] + args.options, env=env,
                                         preexec_fn=ending_with_this_process())
        run_loop(args, fronts, child, stop)
    finally:
        # Every way out (quit, end of input, a stop signal, the program's
        # end, an error) stops the program and closes the modules' devices
        # before the tree goes.
        if child is not None and child.poll() is None:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        for front in fronts.values():
            front.close()


def pass_wait(fronts):
    """How long a pass waits for input: at most LOOP_WAIT, less when a
    module has something due sooner (its start, a packet held on the link)."""
    dues = [due for due in (front.core.core.due_in() for front in fronts.values())
            if due is not None]
    return min([LOOP_WAIT] + dues)


def run_loop(args, fronts, child, stop):
    stdin_open = True
    commands = b""
    next_notify = time.monotonic() + args.notify
    while not stop.requested:
        readers = [f for f in fronts.values()]
        if stdin_open:
            readers.append(sys.stdin)
        writers = [f for f in fronts.values() if f.wants_write()]
        ready, writable, _ = select.select(readers, writers, [], pass_wait(fronts))
        for front in writable:
            front.flush()
        for item in ready:
            if item is sys.stdin:
                # Read from the descriptor: lines that arrive together
                # must not wait in a buffer select cannot see.
                data = os.read(sys.stdin.fileno(), 4096)
                if not data:
                    stdin_open = False
                    if child is None:
                        return
                commands += data
                while b"\n" in commands:
                    line, _, commands = commands.partition(b"\n")
                    if not command(line.decode(errors="replace"), fronts):
                        return
            else:
                item.on_readable()
        for front in fronts.values():
            front.core.core.tick()
            front.service()
        if args.notify and 0 in fronts and time.monotonic() >= next_notify:
            next_notify += args.notify
            fronts[0].core.outbox.append(bytes([0x00, 0x11, 0x00, 0x01, END_MARK]))
            fronts[0].service()
        if child is not None and child.poll() is not None:
            return


if __name__ == "__main__":
    main()
