"""The system tests' bound on a loaded machine (processor_wait.py), against
processes that spin on one processor: it fails a wait that never ends within
CEILING times its limit however long they queue, still forgives the time a
program only waited for the processor, takes off one thread's wait and never
more than the time that passed, and passes an idle wait."""
import math
import os
import select
import subprocess
import sys
import threading
import time
import types
import unittest

from processor_wait import CEILING, Deadline, Stopwatch, wait_within

SPIN = "while True: pass"
# A program that says it has started and then, each time it is told to,
# works this many seconds of processor time and answers; it stays until its
# input ends. Only its work is bounded: its start and its reads take what a
# loaded machine makes them.
WORKER = """import sys, time
print("started", flush=True)
for _ in sys.stdin:
    end = time.process_time() + %g
    while time.process_time() < end: pass
    print("done", flush=True)
"""
# Time for the test's own thread to notice the deadline passed (s).
SLACK = 0.5
# Processor time a started spinner has used once it spins (s): more than
# the interpreter's start takes.
SPINNING = 0.05
# How long the spinners may take to get there on a loaded machine (s).
START_LIMIT = 30.0
# The worker's processor time (s), and the spinners beside it.
WORKER_SECONDS = 0.1
WORKER_SPINNERS = 12
# Rounds of the worker's work that the bound may judge before one lands
# where it can (see the test): the machine's load changes between them.
WORKER_ROUNDS = 5
# The processor time a spinner uses while a stopwatch runs (s).
SPUN = 0.25
# How far the wait a stopwatch takes off may pass the time that passed: the
# kernel adds a thread's wait when the wait ends, so one that began before
# the stopwatch started counts whole (a few scheduler periods at most).
OVERLAP = 1.25


class Overdue(Exception):
    """A wait went on past the time the deadline had to pass by."""


def pinned_processes(processor, count, code, **pipes):
    """count Python processes running code, each on that processor only."""
    return [subprocess.Popen([sys.executable, "-c", code],
                             preexec_fn=lambda: os.sched_setaffinity(0, {processor}), **pipes)
            for _ in range(count)]


def line_within(stream, seconds):
    """The next line the unbuffered stream gives within the time; a
    RuntimeError when none came."""
    if not select.select([stream], [], [], max(seconds, 0))[0]:
        raise RuntimeError("no line yet")
    return stream.readline()


def processor_seconds(pid):
    """The processor time the process's main thread has used (the first
    field of its schedstat)."""
    with open("/proc/%d/schedstat" % pid) as stat:
        return int(stat.read().split()[0]) / 1e9


class ProcessorWaitTest(unittest.TestCase):
    def setUp(self):
        self.processor = min(os.sched_getaffinity(0))
        self.processes = []
        self.addCleanup(self.stop_processes)

    def stop_processes(self):
        for process in self.processes:
            process.kill()
            process.wait()
            for pipe in (process.stdin, process.stdout):
                if pipe is not None:
                    pipe.close()

    def start(self, count, code, **pipes):
        started = pinned_processes(self.processor, count, code, **pipes)
        self.processes += started
        return started

    def start_spinners(self, count):
        """count spinners, returned once each spins (and so queues for the
        processor beside the others)."""
        spinners = self.start(count, SPIN)
        give_up = time.monotonic() + START_LIMIT
        while not all(processor_seconds(spinner.pid) >= SPINNING for spinner in spinners):
            self.assertLess(time.monotonic(), give_up, "the spinners did not start")
            time.sleep(0.01)
        return spinners

    def system(self):
        return types.SimpleNamespace(processes=self.processes)

    def test_a_wait_beside_spinners_fails_within_the_ceiling(self):
        limit = 2.0
        self.start_spinners(4)
        start = time.monotonic()
        give_up = start + CEILING * limit + SLACK
        answer = threading.Event()  # never comes

        def never(seconds):
            if time.monotonic() >= give_up:
                raise Overdue("the deadline had not passed %.1f s after its start"
                              % (time.monotonic() - start))
            answer.wait(min(seconds, give_up - time.monotonic()))
            raise RuntimeError("not yet")

        with self.assertRaises(AssertionError) as failure:
            wait_within(Deadline(self.system(), limit), never, "the spinners' end")
        took = time.monotonic() - start
        self.assertIn("not in time: the spinners' end", str(failure.exception))
        self.assertGreaterEqual(took, limit)
        self.assertLessEqual(took, CEILING * limit + SLACK)

    def test_a_program_that_waited_for_its_processor_is_in_time(self):
        # Beside WORKER_SPINNERS the worker takes many times its work. Each
        # round is bounded by a limit the square root of CEILING below what
        # the round before took: the worker passes it only by waiting for
        # the processor, and CEILING times it, where a bound fails whatever
        # the load, lies as far above. No fixed limit could do both: the
        # machine's other load stretches the worker's time too, by however
        # much, and past CEILING times the limit no wait is forgiven, which
        # is the ceiling's own case (the first test). A round that ended
        # within its limit (nothing forgiven) or that the ceiling ended
        # shows nothing, as the load changed since the round before; another
        # one follows. Given up before the ceiling, the round is the wait
        # not taken off.
        worker = self.start_worker(WORKER_SPINNERS, WORKER_SECONDS)
        took = self.worker_round(worker)
        self.assertGreater(took, 2 * WORKER_SECONDS, "nothing to forgive: it never queued")
        rounds = [took]
        for _ in range(WORKER_ROUNDS):
            limit = took / math.sqrt(CEILING)
            start = time.monotonic()
            deadline = Deadline(self.system(), limit)
            worker.stdin.write(b"go\n")
            try:
                answer = wait_within(deadline, lambda seconds: line_within(worker.stdout, seconds),
                                     "the worker's answer")
            except AssertionError:
                if time.monotonic() - start < CEILING * limit:
                    raise
                answer = line_within(worker.stdout, START_LIMIT)
            took = time.monotonic() - start
            rounds.append(took)
            self.assertEqual(answer, b"done\n")
            if limit < took < CEILING * limit:
                return
        self.fail("no round ended between its limit and %d times it, the load changing more than"
                  " %.2f times from each round to the next (the rounds took %s s)"
                  % (CEILING, math.sqrt(CEILING), ", ".join("%.2f" % r for r in rounds)))

    def start_worker(self, spinners, work):
        """The worker of work seconds, started beside that many spinners on
        the processor."""
        self.start_spinners(spinners)
        worker = self.start(1, WORKER % work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            bufsize=0)[0]
        self.assertEqual(line_within(worker.stdout, START_LIMIT), b"started\n",
                         "the worker did not start")
        return worker

    def worker_round(self, worker):
        """The seconds from telling the worker to work to its answer."""
        start = time.monotonic()
        worker.stdin.write(b"go\n")
        self.assertEqual(line_within(worker.stdout, START_LIMIT), b"done\n")
        return time.monotonic() - start

    def test_the_wait_taken_off_is_one_threads_never_the_sum(self):
        # Spinners on one processor queue at the same time: each waits most
        # of the time that passes, together several times that time.
        spinners = self.start_spinners(4)
        watch = Stopwatch(self.system())
        spun = processor_seconds(spinners[0].pid) + SPUN
        give_up = time.monotonic() + START_LIMIT
        while processor_seconds(spinners[0].pid) < spun:
            self.assertLess(time.monotonic(), give_up, "the spinner did not run")
            time.sleep(0.01)
        waited = watch.load()
        elapsed = time.monotonic() - watch.start
        self.assertGreater(waited, elapsed / 2, "the spinners' wait is not taken off")
        self.assertLess(waited, elapsed * OVERLAP,
                        "%.2f s taken off of %.2f s that passed" % (waited, elapsed))

    def test_an_idle_wait_passes(self):
        self.start(1, "import time\ntime.sleep(60)")
        done = threading.Event()
        timer = threading.Timer(0.5, done.set)
        timer.start()
        self.addCleanup(timer.cancel)

        def answered(seconds):
            if not done.wait(seconds):
                raise RuntimeError("no answer")
            return "answered"

        deadline = Deadline(self.system(), 2.0)
        self.assertEqual(wait_within(deadline, answered, "the answer"), "answered")
        self.assertGreater(deadline.left(), 1.0)


if __name__ == "__main__":
    unittest.main()
