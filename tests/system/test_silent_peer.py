#!/usr/bin/env python3
"""A bus address whose sender never acknowledges holds up nobody else, on the
whole system of sim/system/systemsim.py (the simulated module behind spirel,
busmerl with a bus device, strovel).

A keypad that asks and is then unplugged is such a sender: 0:3:7 sends 50
GETs of the list size, and every answer strovel sends it goes
unacknowledged, first from the bus through busmerl, then on a second client
of strovel's Quil port, which closes while its answers still wait. While
that goes on and after it, the bus device 0:0:80 gets every ECHO_REPLY and a
QIO client every read within 100 ms (the worst of many of each counts; see
Probe for a request the machine's load kept waiting).
Answers to the silent address wait apart for its transaction slot and then
take it over: every GET of it is answered, and strovel falls silent towards
it once its last answer has run its retries. Usage: test_silent_peer.py BUILD
"""
import contextlib
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "system"))
from systemsim import (ANSWER_PATH, DEVICE, ECHO, LIST_SIZE, QIO_PORT, QUIL_PORT,  # noqa: E402
                       STROVEL, WAIT, run_test)
from simkit import quilcodec as qc  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processor_wait import Stopwatch, counted  # noqa: E402

SILENT = (0, 3, 7)
GETS = 50
GET_SPACING = 0.02  # the GETs come over one second
BOUND_MS = 100.0
# An answer that waits for the silent address's slot takes it over one
# second after it began to wait; the answer holding the slot is retried every
# half second five times, so it ends three seconds after it was sent.
ANSWER_WAIT = 1.0
RETRIES = 5
RETRY_INTERVAL = 0.5
TRANSACTION_TIME = (RETRIES + 1) * RETRY_INTERVAL
# Measured beyond the last GET: the answers that wait, and the retries of the
# last answer that got the slot.
WINDOW_AFTER_GETS = TRANSACTION_TIME + ANSWER_WAIT
# Silence towards the silent address for this long: its last transaction has
# ended (more than three retry intervals, for a loaded machine).
QUIET = 4 * RETRY_INTERVAL
SAMPLE_GAP = 0.1
AFTER_SAMPLES = 10
# How long one request may stay unanswered before the test gives up on it
# (the bound itself is checked on every sample).
STALL = 5.0
STREAMS = "cstreamer=s"
READY_WAIT = 60  # start-up on a loaded machine
# The GETs and the ECHOs go onto the bus from two threads, a frame at a time.
BUS_WRITE = threading.Lock()


class QioClient:
    """A QIO connection of the test's own, read on the measuring thread."""

    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", QIO_PORT), timeout=STALL)
        self.pending = b""

    def read_ms(self, path):
        elapsed, line = self.answer_ms(path)
        assert line.startswith(b"S "), "R %s answered %r" % (path, line)
        return elapsed

    def answer_ms(self, path):
        """The milliseconds to the answer of R path, and the answer, a
        value or an error."""
        start = time.perf_counter()
        self.sock.sendall(("R %s\n" % path).encode())
        while b"\n" not in self.pending:
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                raise AssertionError("no answer to R %s within %.0f s" % (path, STALL))
            if not data:
                raise AssertionError("strovel closed the QIO connection")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return (time.perf_counter() - start) * 1000, line

    def close(self):
        self.sock.close()


class Probe:
    """Times ECHO from the bus device to its ECHO_REPLY on the bus, and a QIO
    read, and keeps the worst of each per phase.

    A stall of strovel's loop behind a silent peer lasts as long as the
    peer's transaction, a second or more, and holds up every request sent
    meanwhile; the programs sleep through it. A loaded machine instead keeps
    the processes on the request's way waiting for a processor, which the
    kernel counts: the time a sample takes less that wait is what the bound
    holds. Should a delay still slip past that count, a request answered later
    than the bound is asked once more at once: a stall shows in both. Each
    such repeat is reported."""

    name = "test_silent_peer"

    def __init__(self, system, qio, measures=None):
        self.system, self.qio = system, qio
        # What a sample times: (name, function answering milliseconds).
        self.measures = measures or (("ECHO", self.echo_ms), ("QIO read", self.read_ms))
        self.worst = {}
        self.count = {}  # samples taken, by (phase, what)
        self.repeated = []

    def echo_ms(self):
        system = self.system
        system.echo_answered.clear()
        system.echo_replies.clear()
        start = time.perf_counter()
        with BUS_WRITE:
            system.event(DEVICE, ECHO)
        if not system.echo_answered.wait(STALL):
            raise AssertionError("no ECHO_REPLY within %.0f s" % STALL)
        return (system.echo_replies[0][0] - start) * 1000

    def read_ms(self):
        return self.qio.read_ms("11.0")

    def measure_ms(self, measure):
        """The measure's time, less the time the processes waited for a
        processor meanwhile (processor_wait.counted); and that wait."""
        stopwatch = Stopwatch(self.system)
        elapsed = measure()
        waited = stopwatch.load() * 1000
        return counted(elapsed, waited), waited

    def sample(self, phase):
        for what, measure in self.measures:
            elapsed, waited = self.measure_ms(measure)
            if elapsed >= BOUND_MS:
                self.repeated.append((phase, what, elapsed, waited))
                late, late_waited = elapsed, waited
                elapsed, waited = self.measure_ms(measure)
                assert elapsed < BOUND_MS, (
                    "%s: %s answered after %.1f ms (and %.1f ms waiting for a processor), then "
                    "after %.1f ms (and %.1f ms)" % (phase, what, late, late_waited, elapsed,
                                                     waited))
            key = (phase, what)
            self.worst[key] = max(self.worst.get(key, 0.0), elapsed)
            self.count[key] = self.count.get(key, 0) + 1
        time.sleep(SAMPLE_GAP)

    def sample_until(self, phase, end):
        while time.perf_counter() < end:
            self.sample(phase)

    def report(self):
        for (phase, what), worst in sorted(self.worst.items()):
            print("%s: %s: worst %s %.1f ms" % (self.name, phase, what, worst), flush=True)
        for phase, what, late, waited in self.repeated:
            print("%s: %s: %s answered after %.1f ms (and %.1f ms waiting for a processor) once, "
                  "asked again" % (self.name, phase, what, late, waited), flush=True)


def get_frame():
    return qc.encode(STROVEL, SILENT, qc.GET, qc.get_body(LIST_SIZE, ANSWER_PATH))


def send_gets(write):
    """50 GETs from the silent address, spread over a second, on a thread of
    their own; the thread, to join."""
    def run():
        for _ in range(GETS):
            write(get_frame())
            time.sleep(GET_SPACING)
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def measure_while(probe, phase, sender):
    """Samples while the GETs go out and for the window after the last one."""
    while sender.is_alive():
        probe.sample(phase)
    sender.join()
    probe.sample_until(phase, time.perf_counter() + WINDOW_AFTER_GETS)


def answers_on_bus(system):
    """The frames strovel sent to the silent address on the bus, as lines."""
    with system.bus_lines.changed:
        return [line for line in system.bus_lines.lines
                if line.startswith("set    %s <- " % qc.address_text(SILENT))]


def wait_bus_quiet(system):
    """Until nothing went to the silent address on the bus for QUIET."""
    end = time.monotonic() + WAIT + TRANSACTION_TIME
    seen, since = len(answers_on_bus(system)), time.monotonic()
    while time.monotonic() - since < QUIET:
        assert time.monotonic() < end, "strovel kept sending to the silent address"
        time.sleep(0.05)
        now = len(answers_on_bus(system))
        if now != seen:
            seen, since = now, time.monotonic()
    return seen


def silent_on_the_bus(system, probe):
    """The GETs come from the bus through busmerl; the answers strovel sends
    back are never acknowledged."""
    def write(frame):
        with BUS_WRITE:
            os.write(system.bus_master, frame)
    sender = send_gets(write)
    measure_while(probe, "bus, during", sender)
    sent = wait_bus_quiet(system)
    # Each GET got its answer, the last one with all its resends.
    assert sent >= GETS + RETRIES, "%d answers went to the silent address for its %d GETs" % (
        sent, GETS)
    for _ in range(AFTER_SAMPLES):
        probe.sample("bus, after")


def silent_on_a_second_connection(system, probe):
    """The GETs come on a second client of strovel's Quil port, which never
    acknowledges and closes right after its last GET."""
    peer = socket.create_connection(("127.0.0.1", QUIL_PORT), timeout=STALL)
    received = []

    def drain():  # reads what strovel sends it, acknowledging nothing
        try:
            while True:
                data = peer.recv(4096)
                if not data:
                    return
                received.append(data)
        except OSError:
            return
    threading.Thread(target=drain, daemon=True).start()
    sender = send_gets(peer.sendall)
    while sender.is_alive():
        probe.sample("second connection, during")
    sender.join()
    peer.shutdown(socket.SHUT_RDWR)
    peer.close()
    probe.sample_until("second connection, closed", time.perf_counter() + WINDOW_AFTER_GETS)
    assert received, "strovel answered none of the second connection's GETs"
    for _ in range(AFTER_SAMPLES):
        probe.sample("second connection, after")


@contextlib.contextmanager
def timing(system, probe):
    """No line per bus frame while the timing counts; the probe's figures
    are printed however the block ends."""
    system.quiet = True
    try:
        yield
    finally:
        system.quiet = False
        probe.report()


def run(system):
    system.strovel_lines.wait("Streamer is READY", READY_WAIT)
    qio = QioClient()
    probe = Probe(system, qio)
    try:
        for _ in range(AFTER_SAMPLES):
            probe.sample("before")
        with timing(system, probe):
            silent_on_the_bus(system, probe)
            silent_on_a_second_connection(system, probe)
    finally:
        qio.close()
    assert system.strovel.poll() is None, "strovel stopped"


def timing_test_main(name, tree_prefix, run_check, usage):
    """The main of a timing test on the system: BUILD as its one argument."""
    if len(sys.argv) != 2:
        print(usage)
        return 2
    build = os.path.abspath(sys.argv[1])
    # The test's own threads (the bus and QIO readers, the GET sender, the
    # relays of the programs' output) hand the interpreter to each other
    # often: each hand-over would otherwise add up to 5 ms to a sample.
    sys.setswitchinterval(0.0005)
    return run_test(name, tree_prefix, build, run_check, STREAMS)


def main():
    return timing_test_main("test_silent_peer", "strovel-silent-", run, __doc__)

if __name__ == "__main__":
    sys.exit(main())
