#!/usr/bin/env python3
"""A keypad on the bus, as a peer of a Quil port (strovel's, by default
127.0.0.1:9650): it connects over TCP and speaks raw bus frames from its own
address.

It sends EVENT, GET and SET frames on command, acknowledges what a keypad
acknowledges (each SET segment addressed to it, ACK kind 2; each EVENT to it
that asks for one, ACK kind 6), answers GETs of the objects it was given
values for (a SET of the value back to the asker; ACK kind 9 for any other
object) and prints every frame it receives decoded, one line each, prefixed
"<- "; what it sends is printed prefixed "-> ".

Commands, from the command line (--do, in order) or standard input:
  event ID [D1 [D2]]       an event (acknowledged) to the target
  event-noack ID [D1 [D2]] the same without acknowledgement
  get PATH [INTO]          read the target's object PATH (answer into INTO, 1.1)
  set PATH HEX...          write bytes into the target's object PATH
  answer PATH HEX...       from now on answer GETs of PATH with these bytes
  to ADDRESS               the target of the next frames (c:z:k)
  raw HEX...               bytes as they are
  wait SECONDS             only receive for a while
  quit
"""
import argparse
import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # sim/
from simkit import quilcodec as qc  # noqa: E402  (the stand-ins' own frame codec)

DEFAULT_SOURCE = "0:3:5"
DEFAULT_TARGET = "0:125:1"  # strovel with source number 1
ANSWER_PATH = (1, 1)  # where a keypad takes answers and display messages


class Keypad:
    def __init__(self, link, address, target, out=sys.stdout):
        self.link = link
        self.address = address
        self.target = target
        self.answers = {}
        self.splitter = qc.FrameSplitter()
        self.out = out

    def print(self, text):
        self.out.write(text + "\n")
        self.out.flush()

    # ---- sending ------------------------------------------------------------------

    def send(self, target, msg_type, body):
        wire = qc.encode(target, self.address, msg_type, body)
        self.print("-> " + qc.decode(wire).describe())
        self.link.sendall(wire)

    def command(self, line):
        """Runs one command; False for quit. A malformed one is reported and
        skipped."""
        try:
            return self.run(line)
        except (ValueError, IndexError) as error:
            self.print("bad command %r: %s" % (line.strip(), error))
            return True

    def run(self, line):
        words = line.split()
        if not words or words[0].startswith("#"):
            return True
        cmd, args = words[0], words[1:]
        if cmd == "quit":
            return False
        if cmd in ("event", "event-noack"):
            numbers = [int(a, 0) for a in args] + [0, 0]
            body = qc.event_body((1, 0), (1, 0), numbers[0], numbers[1], numbers[2],
                                 1 if cmd == "event-noack" else 0)
            self.send(self.target, qc.EVENT, body)
        elif cmd == "get":
            into = qc.parse_path(args[1]) if len(args) > 1 else ANSWER_PATH
            self.send(self.target, qc.GET, qc.get_body(qc.parse_path(args[0]), into))
        elif cmd == "set":
            data = bytes.fromhex("".join(args[1:]))
            self.send(self.target, qc.SET, qc.set_body(qc.parse_path(args[0]), (), data))
        elif cmd == "answer":
            self.answers[qc.parse_path(args[0])] = bytes.fromhex("".join(args[1:]))
        elif cmd == "to":
            self.target = qc.parse_address(args[0])
        elif cmd == "raw":
            wire = bytes.fromhex("".join(args))
            self.print("-> raw " + wire.hex(" "))
            self.link.sendall(wire)
        elif cmd == "wait":
            self.receive_for(float(args[0]))
        else:
            self.print("unknown command: " + cmd)
        return True

    # ---- receiving ------------------------------------------------------------------

    def receive_for(self, seconds):
        """Receives and answers until the time is up; False once the port closed."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            if not self.receive(left):
                return False

    def receive(self, timeout):
        ready, _, _ = select.select([self.link], [], [], timeout)
        if not ready:
            return True
        data = self.link.recv(4096)
        if not data:
            self.print("port closed")
            return False
        for wire in self.splitter.feed(data):
            self.handle(wire)
        return True

    def handle(self, wire):
        try:
            frame = qc.decode(wire)
        except qc.FrameError as error:
            self.print("<- bad frame (%s): %s" % (error, wire.hex(" ")))
            return
        self.print("<- " + frame.describe())
        if frame.target != self.address or qc.is_special(frame.target):
            return
        try:
            fields = frame.fields()
        except qc.FrameError:
            return
        if frame.type == qc.SET:
            self.send(frame.source, qc.ACK, qc.ack_body(qc.ACK_SET_SEGMENT))
        elif frame.type == qc.EVENT and fields["no_ack"] != 1:
            self.send(frame.source, qc.ACK, qc.ack_body(qc.ACK_EVENT))
        elif frame.type == qc.GET:
            self.answer(frame.source, fields)

    def answer(self, asker, fields):
        value = self.answers.get(fields["destination"])
        if fields["requested"] == qc.ACK:
            self.send(asker, qc.ACK, qc.ack_body(qc.ACK_PONG))
        elif value is None or fields["requested"] != qc.SET:
            self.send(asker, qc.ACK, qc.ack_body(qc.ACK_REFUSED))
        else:
            self.send(asker, qc.SET, qc.set_body(fields["source"], fields["destination"], value))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=9650)
    parser.add_argument("--address", default=DEFAULT_SOURCE,
                        help="the keypad's own address, source of its frames (%(default)s)")
    parser.add_argument("--to", default=DEFAULT_TARGET, help="target address (%(default)s)")
    parser.add_argument("--do", action="append", default=[], metavar="COMMAND",
                        help="a command to run (repeatable); then standard input unless "
                             "--no-input")
    parser.add_argument("--no-input", action="store_true",
                        help="do not read commands from standard input")
    options = parser.parse_args()
    try:
        address = qc.parse_address(options.address)
        target = qc.parse_address(options.to)
    except ValueError as error:
        parser.error(str(error))
    link = socket.create_connection((options.host, options.port), timeout=5)
    link.settimeout(None)
    keypad = Keypad(link, address, target)
    try:
        for line in options.do:
            if not keypad.command(line):
                return
        if options.no_input:
            return
        fds = [sys.stdin, link]
        while True:
            ready, _, _ = select.select(fds, [], [])
            if link in ready and not keypad.receive(0):
                return
            if sys.stdin in ready:
                line = sys.stdin.readline()
                if not line or not keypad.command(line):
                    return
    except KeyboardInterrupt:
        pass
    finally:
        link.close()


if __name__ == "__main__":
    main()
