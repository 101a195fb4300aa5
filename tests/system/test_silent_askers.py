#!/usr/bin/env python3
"""Askers that never acknowledge the answers to their GETs, or that hold them
(ACK kind 8), cost themselves only, on the whole system of
sim/system/systemsim.py.

Each answer to a GET holds a transaction slot of the program that answers
until it is acknowledged, its retries run out or the asker's hold ends; the
askers here ask again long before that. Runs, by the second argument:
- strovel: askers 0:3:10 on, on one client of strovel's Quil port, each send
  GET 6.3.5.2.15.0 every 1.5 s: 10 that never acknowledge, then 20, then 10
  that answer each answer with ACK kind 8. In each phase, once every asker
  has asked twice, 20 GETs of the same object from the keypad 0:3:5 on the
  bus get their answer, 20 ECHOs of the bus device 0:0:80 their ECHO_REPLY
  and 20 MENU presses of the keypad their display, each within 100 ms.
- busmerl: askers 0:3:10 on, on the bus, each send GET 6.6.1.1.2 (the
  hardware address, which busmerl reads with a shell command) to busmerl
  every second and acknowledge nothing, 10 and then 20 of them; 20 GETs of
  the same object from the bus device 0:0:80, which acknowledges, are
  answered within 100 ms.
- busmerl-no-eth0: as busmerl, with 10 askers, on a board without eth0,
  where ifconfig takes 200 ms to fail: 20 GETs of the hardware address
  from 0:0:80 are answered, and 20 of its ECHOs get their ECHO_REPLY from
  strovel through busmerl, each within 100 ms.
- strovel-device-info: on the same board, a QIO client reads strovel's
  hardware address (0.13.1, read with ifconfig) in a loop: 20 ECHOs of
  0:0:80 get their ECHO_REPLY and 20 MENU presses of the keypad their
  display, each within 100 ms.
- burst: beside 10 such askers of busmerl, 0:0:80 sends 30,000 GETs of the
  same object, up to 200 of them ahead of their answers: every one is
  answered, and busmerl's resident memory grows by less than 4 MiB.
A request answered later than the bound is asked once more (see Probe).
Usage: test_silent_askers.py BUILD strovel|busmerl|busmerl-no-eth0|strovel-device-info|burst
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
from systemsim import (ANSWER_PATH, DEVICE, KEY_MENU, KEYPAD, LIST_SIZE, QUIL_PORT,  # noqa: E402
                       STROVEL, WAIT, qc, run_named_test, wait_keypad_quiet)
from test_silent_peer import BUS_WRITE, STALL, STREAMS, Probe, QioClient, timing  # noqa: E402

BUSMERL = (0, 0, 116)
HARDWARE_ADDRESS = (6, 6, 1, 1, 2)
FIRST_ASKER = 10
ACK_HOLD = 8
KEY_OK = 37  # a keypad's first key creates its UI
READY_WAIT = 60  # start-up on a loaded machine
ROUNDS_BEFORE_SAMPLES = 2
SAMPLES = 20
STROVEL_ASK_INTERVAL = 1.5
BUSMERL_ASK_INTERVAL = 1.0
BURST_GETS = 30000
BURST_AHEAD = 200
BURST_CHUNK = 50  # GETs per write onto the bus
BURST_STALL = 20.0  # seconds without a new answer end the burst
BURST_TIME_LIMIT = 120.0  # a few seconds on an idle machine
MEMORY_GROWTH_MAX_KB = 4096


def asker(index):
    return (0, 3, FIRST_ASKER + index)


def asker_path(number):
    """The PATH on the asker that request number is to be answered into, so
    that each answer tells which request it answers."""
    return (9, number // 250, number % 250)


def bus_write(system, data):
    """Frames onto the bus in one write: no other writer's frame lands inside
    them."""
    with BUS_WRITE:
        view = memoryview(data)
        while view:
            view = view[os.write(system.bus_master, view):]


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for process %d" % pid)


class Askers:
    """Askers of one object of target, each asking every interval through
    write(frames); they acknowledge nothing, or hold every answer. Answers
    reach take(frame). Which askers there are changes by phase."""

    def __init__(self, target, asked, interval, write):
        self.target, self.asked, self.interval, self.write = target, asked, interval, write
        self.addresses = []
        self.hold = False
        self.rounds = 0
        self.answered = set()
        self.changed = threading.Condition()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def start_phase(self, count, hold=False):
        """From the next round on, count askers ask; the counts start again."""
        with self.changed:
            self.addresses = [asker(i) for i in range(count)]
            self.hold = hold
            self.rounds = 0
            self.answered = set()

    def ask_all(self):
        with self.changed:
            addresses = list(self.addresses)
        frames = b"".join(qc.encode(self.target, address, qc.GET,
                                    qc.get_body(self.asked, ANSWER_PATH))
                          for address in addresses)
        if frames:
            self.write(frames)
        with self.changed:
            self.rounds += 1 if addresses == self.addresses else 0
            self.changed.notify_all()

    def take(self, frame):
        if frame.type != qc.SET or frame.source != self.target:
            return
        with self.changed:
            asking, hold = frame.target in self.addresses, self.hold
        if not asking:
            return
        if hold:
            self.write(qc.encode(self.target, frame.target, qc.ACK, qc.ack_body(ACK_HOLD)))
        with self.changed:
            self.answered.add(frame.target)
            self.changed.notify_all()

    def run(self):
        next_round = time.monotonic()
        while not self.stop.wait(max(0.0, next_round - time.monotonic())):
            self.ask_all()
            next_round += self.interval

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


class QuilPortClient:
    """A client of strovel's Quil port that hands every frame it reads to
    take (on a thread of its own)."""

    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", QUIL_PORT), timeout=STALL)
        self.take = lambda frame: None
        self.closed = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def write(self, data):
        self.sock.sendall(data)

    def run(self):
        splitter = qc.FrameSplitter()
        while not self.closed.is_set():
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if not ready:
                continue
            data = self.sock.recv(4096)
            if not data:
                return
            for wire in splitter.feed(data):
                try:
                    self.take(qc.decode(wire))
                except qc.FrameError:
                    pass

    def close(self):
        self.closed.set()
        self.thread.join(WAIT)
        self.sock.close()


class BusAnswers:
    """The answers (SETs) that a device on the bus gets from a program,
    by the PATH on the device that each names, with the time each was read;
    and the number of its GETs the program refused (ACK kind 9)."""

    def __init__(self, system, device, program):
        self.device, self.program = device, program
        self.read_at = {}
        self.refused = 0
        self.changed = threading.Condition()
        system.bus_watchers.append(self.see)

    def see(self, at, frame):
        if frame.target != self.device or frame.source != self.program:
            return
        try:
            fields = frame.fields()
        except qc.FrameError:
            return
        with self.changed:
            if frame.type == qc.SET:
                self.read_at.setdefault(fields["destination"], at)
            elif frame.type == qc.ACK and fields["kind"] == qc.ACK_REFUSED:
                self.refused += 1
            self.changed.notify_all()

    def counts(self):
        """GETs answered, and refused."""
        with self.changed:
            return len(self.read_at), self.refused

    def wait(self, path, seconds):
        """The time the answer into path was read, None after seconds."""
        end = time.monotonic() + seconds
        with self.changed:
            while path not in self.read_at:
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)
            return self.read_at[path]


class LiveAsker:
    """A device on the bus that acknowledges what it is sent (the system's bus
    thread does) and times each GET of an object to its answer."""

    def __init__(self, system, device, program, asked):
        self.system, self.device, self.program, self.asked = system, device, program, asked
        self.answers = BusAnswers(system, device, program)
        self.requests = 0

    def get_ms(self):
        path = asker_path(self.requests)
        self.requests += 1
        start = time.perf_counter()
        bus_write(self.system, qc.encode(self.program, self.device, qc.GET,
                                         qc.get_body(self.asked, path)))
        read_at = self.answers.wait(path, STALL)
        if read_at is None:
            raise AssertionError("%s's GET %s to %s: no answer within %.0f s" % (
                qc.address_text(self.device), qc.path_text(self.asked),
                qc.address_text(self.program), STALL))
        return (read_at - start) * 1000


class KeypadProbe(Probe):
    """The keypad's GET to its answer, ECHO to ECHO_REPLY, and a MENU press to
    the first display frame the keypad gets."""

    name = "test_silent_askers"

    def __init__(self, system):
        self.keypad = LiveAsker(system, KEYPAD, STROVEL, LIST_SIZE)
        super().__init__(system, None, (("GET", self.keypad.get_ms), ("ECHO", self.echo_ms),
                                        ("MENU", self.menu_ms)))

    def menu_ms(self):
        system = self.system
        wait_keypad_quiet(system)
        system.keypad_answered.clear()
        start = time.perf_counter()
        shown = len(system.keypad_shown)
        with BUS_WRITE:
            system.event(KEYPAD, KEY_MENU)
        if not system.keypad_answered.wait(STALL):
            raise AssertionError("no display frame for MENU within %.0f s" % STALL)
        return (system.keypad_shown[shown][0] - start) * 1000


class DeviceProbe(Probe):
    """The bus device's GET to busmerl, to its answer."""

    name = "test_silent_askers"

    def __init__(self, system):
        self.device = LiveAsker(system, DEVICE, BUSMERL, HARDWARE_ADDRESS)
        super().__init__(system, None, (("GET", self.device.get_ms),))


class DeviceEchoProbe(Probe):
    """The bus device's GET to busmerl, to its answer, and its ECHO to the
    ECHO_REPLY that strovel sends back through busmerl."""

    name = "test_silent_askers"

    def __init__(self, system):
        self.device = LiveAsker(system, DEVICE, BUSMERL, HARDWARE_ADDRESS)
        super().__init__(system, None, (("GET", self.device.get_ms), ("ECHO", self.echo_ms)))


# ifconfig on a board without eth0 (a container, a network namespace): it
# looks for the interface a while and fails.
NO_ETH0_IFCONFIG = """#!/bin/sh
sleep 0.2
echo "eth0: error fetching interface information: Device not found" >&2
exit 1
"""


def install_ifconfig(system, text):
    """The board's ifconfig becomes the script text, at once for every run
    after."""
    path = os.path.join(system.root, "sbin", "ifconfig")
    with open(path + ".new", "w") as script:
        script.write(text)
    os.chmod(path + ".new", 0o755)
    os.replace(path + ".new", path)


def remove_eth0(system):
    install_ifconfig(system, NO_ETH0_IFCONFIG)


def report_memory(process, name, before):
    print("test_silent_askers: %s resident %d kB before the askers, %d kB after" % (
        name, before, resident_kb(process.pid)), flush=True)


def phase(probe, askers, name, count, hold=False):
    askers.start_phase(count, hold)
    askers.wait_rounds(ROUNDS_BEFORE_SAMPLES)
    for _ in range(SAMPLES):
        probe.sample(name)
    for what, _ in probe.measures:
        taken = probe.count.get((name, what), 0)
        assert taken == SAMPLES, "%s: %d of %d %s samples" % (name, taken, SAMPLES, what)


def askers_of_busmerl(system):
    askers = Askers(BUSMERL, HARDWARE_ADDRESS, BUSMERL_ASK_INTERVAL,
                    lambda frames: bus_write(system, frames))
    system.bus_watchers.append(lambda _, frame: askers.take(frame))
    return askers


def run_strovel(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    with BUS_WRITE:
        system.event(KEYPAD, KEY_OK)
    if not system.keypad_answered.wait(WAIT):
        raise AssertionError("the keypad got no display after its first key")
    probe = KeypadProbe(system)
    client = QuilPortClient()
    askers = Askers(STROVEL, LIST_SIZE, STROVEL_ASK_INTERVAL, client.write)
    client.take = askers.take
    before = resident_kb(system.strovel.pid)
    try:
        with timing(system, probe):
            phase(probe, askers, "10 silent askers", 10)
            phase(probe, askers, "20 silent askers", 20)
            phase(probe, askers, "10 askers holding", 10, hold=True)
    finally:
        askers.close()
        client.close()
    report_memory(system.strovel, "strovel", before)
    assert system.strovel.poll() is None, "strovel stopped"


def run_busmerl(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    probe = DeviceProbe(system)
    askers = askers_of_busmerl(system)
    before = resident_kb(system.busmerl.pid)
    try:
        with timing(system, probe):
            phase(probe, askers, "10 silent askers of busmerl", 10)
            phase(probe, askers, "20 silent askers of busmerl", 20)
    finally:
        askers.close()
    report_memory(system.busmerl, "busmerl", before)
    assert system.busmerl.poll() is None, "busmerl stopped"


def run_busmerl_without_eth0(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    remove_eth0(system)
    probe = DeviceEchoProbe(system)
    askers = askers_of_busmerl(system)
    try:
        with timing(system, probe):
            phase(probe, askers, "10 askers of busmerl without eth0", 10)
    finally:
        askers.close()
    assert system.busmerl.poll() is None, "busmerl stopped"


class DeviceInfoReader:
    """A QIO client that reads 0.13.1 again as soon as each read is
    answered, on a thread of its own. Without eth0 there is no address to
    read: each read is answered with the failure."""

    def __init__(self):
        self.client = QioClient()
        self.reads = 0
        self.stop = threading.Event()
        self.failure = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while not self.stop.is_set():
                _, answer = self.client.answer_ms("0.13.1")
                assert answer.startswith((b"S ", b"E ")), "R 0.13.1 answered %r" % answer
                self.reads += 1
        except (AssertionError, OSError) as error:
            self.failure = error

    def close(self):
        self.stop.set()
        self.thread.join(WAIT + STALL)
        self.client.close()
        assert self.failure is None, "the reader of 0.13.1: %s" % self.failure


def run_strovel_device_info(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    remove_eth0(system)
    with BUS_WRITE:
        system.event(KEYPAD, KEY_OK)
    if not system.keypad_answered.wait(WAIT):
        raise AssertionError("the keypad got no display after its first key")
    probe = KeypadProbe(system)
    probe.measures = tuple(m for m in probe.measures if m[0] != "GET")
    reader = DeviceInfoReader()
    try:
        with timing(system, probe):
            for _ in range(SAMPLES):
                probe.sample("a reader of 0.13.1")
    finally:
        reader.close()
    print("test_silent_askers: 0.13.1 read %d times meanwhile" % reader.reads, flush=True)
    assert reader.reads > 0, "the reader of 0.13.1 got no answer"
    assert system.strovel.poll() is None, "strovel stopped"


def send_burst(system, answers):
    """The burst's GETs, at most BURST_AHEAD ahead of their answers or
    refusals; the numbers answered and refused when it ends: all of them
    answered or refused, none for BURST_STALL seconds, or BURST_TIME_LIMIT
    passed."""
    sent = 0
    start = last_change = time.monotonic()
    last_counts = (0, 0)
    while True:
        counts = answers.counts()
        now = time.monotonic()
        if counts != last_counts:
            last_counts, last_change = counts, now
        if (sum(counts) == BURST_GETS or now - last_change > BURST_STALL or
                now - start > BURST_TIME_LIMIT):
            return counts
        room = min(BURST_GETS - sent, BURST_AHEAD - (sent - sum(counts)), BURST_CHUNK)
        if room <= 0:
            with answers.changed:
                answers.changed.wait(0.1)
            continue
        bus_write(system, b"".join(
            qc.encode(BUSMERL, DEVICE, qc.GET, qc.get_body(HARDWARE_ADDRESS, asker_path(number)))
            for number in range(sent, sent + room)))
        sent += room


def run_burst(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    askers = askers_of_busmerl(system)
    answers = BusAnswers(system, DEVICE, BUSMERL)
    system.quiet = True  # a line per frame would bury the result
    try:
        askers.start_phase(10)
        askers.wait_rounds(ROUNDS_BEFORE_SAMPLES)
        before = resident_kb(system.busmerl.pid)
        start = time.monotonic()
        answered, refused = send_burst(system, answers)
        took = time.monotonic() - start
        after = resident_kb(system.busmerl.pid)
    finally:
        askers.close()
    print("test_silent_askers: %d of %d GETs answered, %d refused, in %.1f s beside 10 silent "
          "askers; busmerl resident %d kB before, %d kB after" % (
              answered, BURST_GETS, refused, took, before, after), flush=True)
    assert answered == BURST_GETS, "%d of %d GETs of the burst answered, %d refused" % (
        answered, BURST_GETS, refused)
    assert after - before < MEMORY_GROWTH_MAX_KB, "busmerl grew by %d kB" % (after - before)
    assert system.busmerl.poll() is None, "busmerl stopped"


RUNS = {"strovel": (run_strovel, None), "busmerl": (run_busmerl, None),
        "busmerl-no-eth0": (run_busmerl_without_eth0, None),
        "strovel-device-info": (run_strovel_device_info, None), "burst": (run_burst, None)}


def main():
    # The test's own threads (the bus and Quil port readers, the askers, the
    # relays of the programs' output) hand the interpreter to each other
    # often: each hand-over would otherwise add up to 5 ms to a sample.
    sys.setswitchinterval(0.0005)
    return run_named_test("test_silent_askers", __doc__, RUNS, "silent-askers-", STREAMS,
                          sys.argv)


if __name__ == "__main__":
    sys.exit(main())
