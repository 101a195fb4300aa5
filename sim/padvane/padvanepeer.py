#!/usr/bin/env python3
"""The bus as padvane, the keypad firmware updater, sees it through strovel's
Quil port: a TCP listener (127.0.0.1:9650 by default) that plays one keypad
in its boot loader and the bus controller at <controller>:0:116.

The keypad answers the GET of its boot version (0.15.0), acknowledges every
SET and EVENT addressed to it, and after each BOOT_LOAD asks for firmware with
three NEED_FIRMWARE events (data 1 the segment size it takes, data 2 the
product id). It collects the data of every programmed segment per store
(3.<store>.2, placed by the segment index of 3.<store>.3) and, once a store is
done and the controller is set back to 19200 baud, asks for the next store's
firmware. The controller acknowledges every SET addressed to it and records it
(speed changes 6.6.0.0.3, the address assignment 6.1.1.12, the start-up sets).

Modes: --drop-acks (the keypad acknowledges nothing), --silent (the keypad
neither answers nor acknowledges nor asks), --boot-version TEXT (the answer to
the version GET).

The peer says "listening" once it listens and "connected" once padvane has
connected. It serves one connection. When it closes, the peer writes what it saw
as one JSON object to --report (or standard output) and ends: the stores'
collected bytes as hex, the speed codes, the CHANGE_BAUD events as
[data 1, data 2], the SETs each side received as [target, path, hex] and the
EVENTs the keypad received as [id, data 1, data 2].
"""
import argparse
import errno
import json
import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # sim/
from simkit import quilcodec as qc  # noqa: E402  (the stand-ins' own frame codec)

UPDATER = (0, 0, 127)
CONTROLLER_KEYPAD = 116
EVENT_PATH = (1, 0)

NEED_FIRMWARE, BOOT_LOAD, CHANGE_BAUD = 342, 343, 353
BOOT_VERSION_PATH = (0, 15, 0)
SPEED_PATH = (6, 6, 0, 0, 3)
STORE_DATA, STORE_SEGMENT, STORE_SEGMENT_COUNT = 2, 3, 6
REQUESTS_PER_ERASE = 3  # the boot loader asks this often after each BOOT_LOAD
NEXT_STORE_DELAY = 0.2  # seconds from the speed reset to the next store's request


class Peer:
    def __init__(self, link, options):
        self.link = link
        self.keypad = qc.parse_address(options.keypad)
        self.product = options.product
        self.segment_size = options.segment_size
        self.boot_version = options.boot_version.encode("ascii") + b"\0"
        self.drop_acks = options.drop_acks or options.silent
        self.silent = options.silent
        self.splitter = qc.FrameSplitter(limit=8192)
        self.pending = {}  # (source, path) -> packets of a SET in progress
        self.segments = {}  # store -> {segment index: bytes}
        self.segment_index = {}  # store -> the index 3.s.3 named last
        self.segment_count = {}  # store -> the count 3.s.6 named
        self.store_done = False  # a store is done; its speed reset triggers the next request
        self.due = []  # (time, frame) to send later
        self.report = {"stores": {}, "speeds": [], "baud_events": [], "controller_sets": [],
                       "keypad_sets": [], "keypad_events": []}

    # ---- sending ------------------------------------------------------------------

    def send(self, target, source, msg_type, body):
        self.link.sendall(qc.encode(target, source, msg_type, body))

    def ack(self, frame, kind):
        self.send(frame.source, frame.target, qc.ACK, qc.ack_body(kind))

    def ask_for_firmware(self, delay=0.0):
        if self.silent:
            return
        body = qc.event_body(EVENT_PATH, EVENT_PATH, NEED_FIRMWARE, self.segment_size,
                             self.product & 0xFFFF)
        self.due.append((time.monotonic() + delay, qc.encode(UPDATER, self.keypad, qc.EVENT, body)))

    def send_due(self):
        now = time.monotonic()
        ready = [frame for at, frame in self.due if at <= now]
        self.due = [(at, frame) for at, frame in self.due if at > now]
        for wire in ready:
            self.link.sendall(wire)

    # ---- receiving ------------------------------------------------------------------

    def serve(self):
        while True:
            timeout = 0.05 if self.due else 1.0
            ready, _, _ = select.select([self.link], [], [], timeout)
            self.send_due()
            if not ready:
                continue
            try:
                data = self.link.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                return
            for wire in self.splitter.feed(data):
                self.handle(wire)

    def handle(self, wire):
        try:
            frame = qc.decode(wire)
            fields = frame.fields()
        except qc.FrameError:
            return
        if frame.target == self.keypad:
            self.as_keypad(frame, fields)
        elif frame.target[1:] == (0, CONTROLLER_KEYPAD):
            self.as_controller(frame, fields)

    def whole_value(self, frame, fields):
        """The value of a SET once its last packet is in, else None."""
        key = (frame.source, fields["destination"])
        if fields["number"] == 0:
            self.pending[key] = []
        packets = self.pending.get(key)
        if packets is None or len(packets) != fields["number"]:
            return None
        packets.append(fields["data"])
        if fields["number"] + 1 < fields["count"]:
            return None
        del self.pending[key]
        return b"".join(packets)

    def as_controller(self, frame, fields):
        if frame.type != qc.SET:
            return
        self.ack(frame, qc.ACK_SET_SEGMENT)
        value = self.whole_value(frame, fields)
        if value is None:
            return
        path = fields["destination"]
        self.report["controller_sets"].append(
            [qc.address_text(frame.target), qc.path_text(path), value.hex()])
        if path == SPEED_PATH and value:
            self.report["speeds"].append(value[0])
            if value[0] == 0 and self.store_done:
                self.store_done = False
                self.ask_for_firmware(NEXT_STORE_DELAY)

    def as_keypad(self, frame, fields):
        if self.silent:
            return
        if frame.type == qc.GET:
            if fields["destination"] == BOOT_VERSION_PATH and fields["requested"] == qc.SET:
                self.send(frame.source, frame.target, qc.SET,
                          qc.set_body(fields["source"], fields["destination"], self.boot_version))
            return
        if frame.type == qc.EVENT:
            if fields["no_ack"] != 1 and not self.drop_acks:
                self.ack(frame, qc.ACK_EVENT)
            self.report["keypad_events"].append([fields["id"], fields["data1"], fields["data2"]])
            if fields["id"] == BOOT_LOAD:
                for _ in range(REQUESTS_PER_ERASE):
                    self.ask_for_firmware()
            elif fields["id"] == CHANGE_BAUD:
                self.report["baud_events"].append([fields["data1"], fields["data2"]])
            return
        if frame.type != qc.SET:
            return
        if not self.drop_acks:
            self.ack(frame, qc.ACK_SET_SEGMENT)
        value = self.whole_value(frame, fields)
        if value is None:
            return
        path = fields["destination"]
        self.report["keypad_sets"].append([qc.address_text(frame.target), qc.path_text(path),
                                           value.hex() if len(value) <= 8 else "%d bytes" % len(value)])
        if len(path) == 3 and path[0] == 3:
            self.store_object(path[1], path[2], value)

    def store_object(self, store, item, value):
        if item == STORE_SEGMENT and value:
            self.segment_index[store] = value[0]
        elif item == STORE_SEGMENT_COUNT and value:
            self.segment_count[store] = value[0]
        elif item == STORE_DATA:
            index = self.segment_index.get(store, 0)
            self.segments.setdefault(store, {})[index] = value
            if index + 1 == self.segment_count.get(store):
                self.store_done = True

    def final_report(self):
        for store, parts in self.segments.items():
            self.report["stores"][str(store)] = b"".join(parts[i] for i in sorted(parts)).hex()
        return self.report


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=9650)
    parser.add_argument("--keypad", default="0:4:1", help="the keypad's address (%(default)s)")
    parser.add_argument("--product", type=int, default=55)
    parser.add_argument("--segment-size", type=int, default=256,
                        help="data 1 of NEED_FIRMWARE (%(default)s)")
    parser.add_argument("--boot-version", default="02.00.01")
    parser.add_argument("--drop-acks", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--report", help="file for the JSON report (standard output)")
    parser.add_argument("--bind-wait", type=float, default=0,
                        help="seconds to keep trying while the port is taken (%(default)s)")
    options = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    deadline = time.monotonic() + options.bind_wait
    while True:
        try:
            server.bind(("127.0.0.1", options.port))
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                raise
            time.sleep(0.1)
    server.listen(1)
    print("listening", flush=True)
    link, _ = server.accept()
    server.close()
    print("connected", flush=True)
    peer = Peer(link, options)
    try:
        peer.serve()
    finally:
        link.close()
        text = json.dumps(peer.final_report())
        if options.report:
            with open(options.report, "w") as out:
                out.write(text)
        else:
            print(text, flush=True)


if __name__ == "__main__":
    main()
