#!/usr/bin/env python3
"""Stand-ins around busmerl: the serial bus (a pseudo-terminal), strovel's Quil
port (a TCP listener on 127.0.0.1:9650), the board's GPIO lines (files in a
temporary sysfs tree) and the address-assignment driver (a pseudo-terminal
that answers every telegram as completed).

Starts busmerl on them and shows every frame that crosses either side.
Interactive commands (type "help"); without a terminal on standard input a
short demonstration runs and the script ends. Each line of output starts with
its writer's name: "quilsim: " for the script, "busmerl: " for the program.
The temporary tree goes however the script ends (quit, Ctrl-C, SIGTERM,
SIGHUP, a closed output).
"""
import argparse
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # sim/
from simkit import quilcodec  # noqa: E402  (the stand-ins' own frame codec)
from simkit.devtree import make_gpio_line, open_device_pty, temporary_tree  # noqa: E402
from simkit.lifetime import ending_with_this_process  # noqa: E402
from simkit.output import name_output, relay_named  # noqa: E402
from simkit.quilcodec import FrameSplitter, u16  # noqa: E402

QUIL_PORT = 9650
KEYPAD = (0, 0, 5)  # the stand-in keypad on the bus
STROVEL = (0, 125, 1)  # the address the stand-in strovel writes from
ACK_SET_SEGMENT = quilcodec.ACK_SET_SEGMENT
TYPE_NAMES = quilcodec.TYPE_NAMES
GPIO_LINES = [32, 33, 34, 35, 36, 37, 38, 39, 104, 81, 82, 84, 97, 92, 99, 108]


def frame(target, source, msg_type, body=b""):
    return quilcodec.encode(target, source, msg_type, body)


def path_bytes(dotted):
    return quilcodec.path_bytes(quilcodec.parse_path(dotted))


def set_text(frame):
    """The data of a SET as text, when it is text (printable up to its first
    zero byte); else None."""
    try:
        data = frame.fields()["data"].split(b"\0")[0]
    except quilcodec.FrameError:
        return None
    if not data or not all(0x20 <= b < 0x7F for b in data):
        return None
    return data.decode("ascii")


def describe(data):
    text = " ".join("%02x" % b for b in data)
    try:
        decoded = quilcodec.decode(data)
    except quilcodec.FrameError as error:
        return "%s  (%s)" % (text, error)
    kind = TYPE_NAMES.get(decoded.type, "type %d" % decoded.type)
    line = "%-6s %s <- %s  %s" % (kind, quilcodec.address_text(decoded.target),
                                  quilcodec.address_text(decoded.source), text)
    words = set_text(decoded) if decoded.type == quilcodec.SET else None
    if words is not None:
        line += '  text "%s"' % words
    return line


class Sim:
    """busmerl on its stand-ins in the device tree root; the caller removes
    the tree after close()."""

    def __init__(self, root, busmerl, extra_args):
        self.root = root
        self.process = None
        self.stop = False
        self.link = None
        try:
            self.start(busmerl, extra_args)
        except BaseException:
            # A start that fails (port taken, no connection, SIGTERM) leaves
            # no program behind.
            self.end_program()
            raise

    def start(self, busmerl, extra_args):
        for line in GPIO_LINES:
            # sense lines idle high (no signal), button released
            make_gpio_line(self.root, line, "in", "1" if line in (104, 81) else "0")
        self.bus_master, self.bus_slave = open_device_pty(os.path.join(self.root, "dev/ttyS1"))
        self.addrel_master, self.addrel_slave = open_device_pty(
            os.path.join(self.root, "dev/addrel"))

        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", QUIL_PORT))
        self.listener.listen(1)

        env = dict(os.environ, DEVICE_ROOT=self.root)
        args = [busmerl, "--routerIp", "127.0.0.1"] + extra_args
        self.log("starting " + " ".join(args) + "  (DEVICE_ROOT=" + self.root + ")")
        # busmerl ends with the stand-in, even one killed outright.
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT,
                                        preexec_fn=ending_with_this_process())
        relay_named(self.process.stdout, "busmerl")
        self.listener.settimeout(10)
        self.link, _ = self.listener.accept()
        self.log("strovel stand-in: busmerl connected")
        self.threads = [threading.Thread(target=self.watch, daemon=True)]
        for t in self.threads:
            t.start()

    def log(self, text):
        print(text, flush=True)

    def watch(self):
        bus, tcp = FrameSplitter(), FrameSplitter()
        fds = [self.bus_master, self.link.fileno(), self.addrel_master]
        while not self.stop:
            ready, _, _ = select.select(fds, [], [], 0.2)
            for fd in ready:
                try:
                    data = os.read(fd, 4096) if fd != self.link.fileno() else self.link.recv(4096)
                except OSError:
                    data = b""
                if fd == self.addrel_master:
                    self.log("addrel: telegram request " + " ".join("%02x" % b for b in data))
                    os.write(self.addrel_master, bytes([0, 6]))  # idle: completed
                    continue
                if not data:
                    fds.remove(fd)
                    continue
                side = "bus -> " if fd == self.bus_master else "strovel <- "
                for f in (bus if fd == self.bus_master else tcp).feed(data):
                    self.log(side + describe(f))
                    if fd == self.bus_master:
                        self.keypad_answer(f)

    def keypad_answer(self, data):
        """The stand-in keypad acknowledges every SET addressed to it, as a
        keypad does (ACK kind 2, its own address as source), so the sender's
        acknowledged transaction ends instead of timing out."""
        if len(data) < 10 or data[7] != 0 or tuple(data[1:4]) != KEYPAD:
            return
        self.send_bus(frame(data[4:7], KEYPAD, 2, bytes([ACK_SET_SEGMENT])))

    def send_bus(self, data):
        self.log("bus <- " + describe(data))
        os.write(self.bus_master, data)

    def send_tcp(self, data):
        self.log("strovel -> " + describe(data))
        self.link.sendall(data)

    def set_gpio(self, line, value):
        with open(os.path.join(self.root, "sys/class/gpio/gpio%d/value" % line), "w") as f:
            f.write(value + "\n")

    def command(self, line):
        words = line.split()
        if not words:
            return True
        own = [self.controller, 0, 116]
        keypad = KEYPAD
        strovel = STROVEL
        cmd = words[0]
        if cmd in ("quit", "exit"):
            return False
        if cmd == "help":
            print(HELP)
        elif cmd == "bus":
            self.send_bus(bytes(int(x, 16) for x in words[1:]))
        elif cmd == "tcp":
            self.send_tcp(bytes(int(x, 16) for x in words[1:]))
        elif cmd == "get":  # a keypad on the bus reads one of busmerl's objects
            body = path_bytes(words[1]) + path_bytes("1.1") + bytes([0]) + u16(0)
            self.send_bus(frame(own, keypad, 1, body))
        elif cmd == "set":  # strovel writes one byte into one of busmerl's objects
            body = path_bytes(words[1]) + path_bytes("") + u16(0) + u16(1) + u16(1)
            self.send_tcp(frame(own, strovel, 0, body + bytes([int(words[2])])))
        elif cmd == "key":  # a keypad event to strovel, relayed by busmerl
            body = path_bytes("1.0") + path_bytes("1.0") + u16(int(words[1])) + u16(0) + u16(0)
            self.send_bus(frame(strovel, keypad, 5, body + bytes([1])))
        elif cmd == "button":
            self.set_gpio(92, "1" if words[1] == "down" else "0")
        elif cmd == "signal":
            self.set_gpio(104, "0" if words[1] == "on" else "1")
        else:
            print("unknown command; type help")
        return True

    def close(self):
        self.stop = True
        self.log("closing strovel's port: busmerl stops with its lost-connection report")
        self.link.close()
        self.end_program()
        self.log("busmerl ended with status %s" % self.process.returncode)

    def end_program(self):
        if self.process is None:
            return
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        finally:
            # Also when a second Ctrl-C cuts the wait short.
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()


def stop_on_signal(signum, frame):
    """SIGTERM and SIGHUP end the script as Ctrl-C does, so the temporary
    tree goes too."""
    raise KeyboardInterrupt


HELP = """commands:
  key N            a keypad on the bus sends event N to strovel (relayed to TCP)
  get PATH         a keypad on the bus reads busmerl's object PATH (e.g. get 0.0)
  set PATH VALUE   strovel writes a byte into busmerl's object PATH
                   (set 6.3.4.1.2 1 starts signal sensing of input 1,
                    set 6.1.1.2 1 runs an address assignment pass)
  button down|up   press or release the factory-reset button
  signal on|off    signal present or absent on input 1
  bus HEX...       raw bytes onto the serial bus
  tcp HEX...       raw bytes from strovel
  quit             close strovel's port: busmerl stops"""

DEMO = ["key 495", "get 0.0", "set 6.3.4.1.2 1", "signal on", "wait 1.6", "button down",
        "wait 0.3", "button up", "wait 0.3", "set 6.1.1.2 1", "wait 0.8"]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("busmerl", help="path of the busmerl program")
    parser.add_argument("--controllerId", type=int, default=0)
    parser.add_argument("--demo", action="store_true", help="run the demonstration and end")
    parser.add_argument("args", nargs="*", help="further busmerl options (after --)")
    options = parser.parse_args()
    extra = ["--controllerId", str(options.controllerId)] + options.args
    name_output("quilsim")
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop_on_signal)
    try:
        with temporary_tree("busmerl-sim-") as root:
            run(root, options, extra)
    except KeyboardInterrupt:
        pass


def run(root, options, extra):
    sim = Sim(root, options.busmerl, extra)
    sim.controller = options.controllerId
    try:
        time.sleep(0.5)
        if options.demo or not sys.stdin.isatty():
            for step in DEMO:
                sim.log("demo: " + step)
                if step.startswith("wait"):
                    time.sleep(float(step.split()[1]))
                else:
                    sim.command(step)
                    time.sleep(0.3)
        else:
            print(HELP)
            for line in sys.stdin:
                if not sim.command(line):
                    break
    except KeyboardInterrupt:
        pass
    finally:
        sim.close()


if __name__ == "__main__":
    main()
