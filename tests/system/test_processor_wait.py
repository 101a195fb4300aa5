"""The system tests' bound on a loaded machine (processor_wait.py), against
processes that spin on one processor: it fails a wait that never ends within
CEILING times its limit however long they queue, still forgives the time a
program only waited for the processor, and passes an idle wait."""
import os
import subprocess
import sys
import threading
import time
import types
import unittest

from processor_wait import CEILING, Deadline, wait_within

SPIN = "while True: pass"
# A program that works this many seconds of processor time, then ends.
WORK = "import time\nend = time.process_time() + %g\nwhile time.process_time() < end: pass"
# Time for the test's own thread to notice the deadline passed (s).
SLACK = 0.5
# Processor time a started spinner has used once it spins (s): more than
# the interpreter's start takes.
SPINNING = 0.05
# How long the spinners may take to get there on a loaded machine (s).
START_LIMIT = 30.0


class Overdue(Exception):
    """A wait went on past the time the deadline had to pass by."""


def pinned_processes(processor, count, code):
    """count Python processes running code, each on that processor only."""
    return [subprocess.Popen([sys.executable, "-c", code],
                             preexec_fn=lambda: os.sched_setaffinity(0, {processor}))
            for _ in range(count)]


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

    def start(self, count, code):
        started = pinned_processes(self.processor, count, code)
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
        limit, work = 1.0, 0.3
        self.start_spinners(3)
        start = time.monotonic()
        worker = self.start(1, WORK % work)[0]

        def ended(seconds):
            try:
                return worker.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                raise RuntimeError("still working")

        self.assertEqual(wait_within(Deadline(self.system(), limit), ended, "the worker's end"), 0)
        # Beside three spinners it took four times its work, past the limit.
        self.assertGreater(time.monotonic() - start, limit)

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
