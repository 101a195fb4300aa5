#!/usr/bin/env python3
"""Many askers that never acknowledge strovel's answers, or that hold them
(ACK kind 8), leave strovel's own sends alone, on the whole system of
sim/system/systemsim.py.

Each answer to a GET holds one of strovel's transaction slots until it is
acknowledged, its retries run out (3 s) or its hold limit ends (10 s). The
askers 0:3:10 on, all on one client of strovel's Quil port, each send
GET 6.3.5.2.15.0 every 1.5 s. Three phases: 10 askers that never
acknowledge, 20 such askers, and 10 askers that answer each answer with
ACK kind 8 ("keep waiting"). In each, once every asker has asked twice (the
first answers still hold their slots), 20 ECHOs of the bus device 0:0:80
get their ECHO_REPLY and 20 MENU presses of the keypad 0:3:5 get their
display, each within 100 ms (see Probe for a request the machine's load
kept waiting). Usage: test_silent_askers.py BUILD
"""
import os
import select
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
sys.path.insert(0, HERE)
from systemsim import (ANSWER_PATH, KEY_MENU, KEYPAD, LIST_SIZE, QUIL_PORT, STROVEL,  # noqa: E402
                       WAIT, qc, wait_keypad_quiet)
from test_silent_peer import STALL, Probe, timing, timing_test_main  # noqa: E402

ASK_INTERVAL = 1.5
ROUNDS_BEFORE_SAMPLES = 2
SAMPLES = 20
FIRST_ASKER = 10
ACK_HOLD = 8
KEY_OK = 37  # a keypad's first key creates its UI
READY_WAIT = 60  # start-up on a loaded machine


def asker(index):
    return (0, 3, FIRST_ASKER + index)


class Askers:
    """Askers on one connection to strovel's Quil port (it serves two, one
    of them busmerl's), each asking every ASK_INTERVAL; they acknowledge
    nothing, or hold every answer. Which askers there are changes by
    phase."""

    def __init__(self):
        self.addresses = []
        self.hold = False
        self.sock = socket.create_connection(("127.0.0.1", QUIL_PORT), timeout=STALL)
        self.stop = threading.Event()
        self.rounds = 0
        self.answered = set()
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def start_phase(self, count, hold):
        """From the next round on, count askers ask; the counts start again."""
        with self.changed:
            self.addresses = [asker(i) for i in range(count)]
            self.hold = hold
            self.rounds = 0
            self.answered = set()

    def ask_all(self):
        with self.changed:
            addresses = list(self.addresses)
        frames = b"".join(qc.encode(STROVEL, address, qc.GET, qc.get_body(LIST_SIZE, ANSWER_PATH))
                          for address in addresses)
        self.sock.sendall(frames)
        with self.changed:
            self.rounds += 1 if addresses == self.addresses else 0
            self.changed.notify_all()

    def take(self, wire):
        try:
            frame = qc.decode(wire)
        except qc.FrameError:
            return
        with self.changed:
            asking, hold = frame.target in self.addresses, self.hold
        if frame.type != qc.SET or not asking:
            return
        if hold:
            self.sock.sendall(qc.encode(STROVEL, frame.target, qc.ACK, qc.ack_body(ACK_HOLD)))
        with self.changed:
            self.answered.add(frame.target)
            self.changed.notify_all()

    def run(self):
        splitter = qc.FrameSplitter()
        next_round = time.monotonic()
        while not self.stop.is_set():
            now = time.monotonic()
            if now >= next_round:
                self.ask_all()
                next_round = now + ASK_INTERVAL
            ready, _, _ = select.select([self.sock], [], [], next_round - now)
            if not ready:
                continue
            data = self.sock.recv(4096)
            if not data:
                return
            for wire in splitter.feed(data):
                self.take(wire)

    def wait_rounds(self, rounds):
        end = time.monotonic() + WAIT
        with self.changed:
            while self.rounds < rounds or not self.answered:
                left = end - time.monotonic()
                assert left > 0, "the askers asked %d times, %d of them answered" % (
                    self.rounds, len(self.answered))
                self.changed.wait(left)

    def close(self):
        self.stop.set()
        self.thread.join(WAIT)
        self.sock.close()


class KeypadProbe(Probe):
    """ECHO to ECHO_REPLY, and a MENU press to the first display frame the
    keypad gets."""

    name = "test_silent_askers"

    def __init__(self, system):
        super().__init__(system, None, (("ECHO", self.echo_ms), ("MENU", self.menu_ms)))

    def menu_ms(self):
        system = self.system
        wait_keypad_quiet(system)
        system.keypad_answered.clear()
        start = time.perf_counter()
        shown = len(system.keypad_shown)
        system.event(KEYPAD, KEY_MENU)
        if not system.keypad_answered.wait(STALL):
            raise AssertionError("no display frame for MENU within %.0f s" % STALL)
        return (system.keypad_shown[shown][0] - start) * 1000


def phase(probe, askers, name, count, hold):
    askers.start_phase(count, hold)
    askers.wait_rounds(ROUNDS_BEFORE_SAMPLES)
    for _ in range(SAMPLES):
        probe.sample(name)
    for what, _ in probe.measures:
        taken = probe.count.get((name, what), 0)
        assert taken == SAMPLES, "%s: %d of %d %s samples" % (name, taken, SAMPLES, what)


def run(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    system.event(KEYPAD, KEY_OK)
    if not system.keypad_answered.wait(WAIT):
        raise AssertionError("the keypad got no display after its first key")
    probe = KeypadProbe(system)
    askers = Askers()
    try:
        with timing(system, probe):
            phase(probe, askers, "10 silent askers", 10, hold=False)
            phase(probe, askers, "20 silent askers", 20, hold=False)
            phase(probe, askers, "10 askers holding", 10, hold=True)
    finally:
        askers.close()
    assert system.strovel.poll() is None, "strovel stopped"


def main():
    return timing_test_main("test_silent_askers", "strovel-askers-", run, __doc__)


if __name__ == "__main__":
    sys.exit(main())
