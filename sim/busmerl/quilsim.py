#!/usr/bin/env python3
"""Stand-ins around busmerl: the serial bus (a pseudo-terminal), strovel's Quil
port (a TCP listener on 127.0.0.1:9650), the board's GPIO lines (files in a
temporary sysfs tree) and the address-assignment driver (a pseudo-terminal
that answers every telegram as completed).

Starts busmerl on them and shows every frame that crosses either side.
Interactive commands (type "help"); without a terminal on standard input a
short demonstration runs and the script ends.
"""
import argparse
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import quilcodec  # noqa: E402  (the stand-ins' own frame codec)
from quilcodec import FrameSplitter, u16  # noqa: E402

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


def unescape(body):
    out = bytearray()
    i = 0
    while i < len(body):
        if body[i] == 0xF1 and i + 1 < len(body):
            i += 1
            out.append(body[i] ^ 0xFF)
        else:
            out.append(body[i])
        i += 1
    return bytes(out)


def set_text(body):
    """The data of a SET body as text, when it is text (printable up to its
    first zero byte); else None."""
    at = 0
    for _ in range(2):  # destination and source PATH
        if at >= len(body):
            return None
        at += 1 + body[at]
    at += 6  # packet number, packet count, data length
    data = body[at:].split(b"\0")[0]
    if not data or not all(0x20 <= b < 0x7F for b in data):
        return None
    return data.decode("ascii")


def describe(data):
    text = " ".join("%02x" % b for b in data)
    if len(data) >= 10 and data[0] == quilcodec.START:
        kind = TYPE_NAMES.get(data[7], "type %d" % data[7])
        line = "%-6s %d:%d:%d <- %d:%d:%d  %s" % (kind, data[1], data[2], data[3], data[4],
                                                  data[5], data[6], text)
        words = set_text(unescape(data[8:-2])) if data[7] == 0 else None
        if words is not None:
            line += '  text "%s"' % words
        return line
    return text


def open_raw_pty():
    master, slave = pty.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


class Sim:
    def __init__(self, busmerl, extra_args, quiet):
        self.root = tempfile.mkdtemp(prefix="busmerl-sim-")
        self.quiet = quiet
        self.process = None
        try:
            self.start(busmerl, extra_args)
        except BaseException:
            # A start that fails (port taken, no connection, SIGTERM) leaves
            # no program and no temporary tree behind.
            if self.process is not None:
                self.process.kill()
                self.process.wait()
            shutil.rmtree(self.root, ignore_errors=True)
            raise

    def start(self, busmerl, extra_args):
        gpio = os.path.join(self.root, "sys/class/gpio")
        os.makedirs(gpio)
        open(os.path.join(gpio, "export"), "w").close()
        for line in GPIO_LINES:
            d = os.path.join(gpio, "gpio%d" % line)
            os.makedirs(d)
            # sense lines idle high (no signal), button released
            with open(os.path.join(d, "value"), "w") as f:
                f.write("1\n" if line in (104, 81) else "0\n")
            with open(os.path.join(d, "direction"), "w") as f:
                f.write("in")
        os.makedirs(os.path.join(self.root, "dev"))
        self.bus_master, self.bus_slave, bus_name = open_raw_pty()
        os.symlink(bus_name, os.path.join(self.root, "dev/ttyS1"))
        self.addrel_master, self.addrel_slave, addrel_name = open_raw_pty()
        os.symlink(addrel_name, os.path.join(self.root, "dev/addrel"))

        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", QUIL_PORT))
        self.listener.listen(1)

        env = dict(os.environ, DEVICE_ROOT=self.root)
        args = [busmerl, "--routerIp", "127.0.0.1"] + extra_args
        self.log("starting " + " ".join(args) + "  (DEVICE_ROOT=" + self.root + ")")
        self.process = subprocess.Popen(args, env=env)
        self.listener.settimeout(10)
        self.link, _ = self.listener.accept()
        self.log("strovel stand-in: busmerl connected")
        self.stop = False
        self.threads = [threading.Thread(target=self.watch, daemon=True)]
        for t in self.threads:
            t.start()

    def log(self, text):
        print("[sim] " + text, flush=True)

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
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log("busmerl ended with status %s" % self.process.returncode)
        shutil.rmtree(self.root, ignore_errors=True)


def stop_on_sigterm(signum, frame):
    """SIGTERM ends the script as Ctrl-C does, so the temporary tree goes too."""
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
    signal.signal(signal.SIGTERM, stop_on_sigterm)
    sim = Sim(options.busmerl, extra, False)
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
