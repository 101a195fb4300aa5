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


class Overdue(Exception):
    """A wait went on past the time the deadline had to pass by."""


def pinned_processes(processor, count, code):
    """count Python processes running code, each on that processor only."""
    return [subprocess.Popen([sys.executable, "-c", code],
                             preexec_fn=lambda: os.sched_setaffinity(0, {processor}))
            for _ in range(count)]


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

    def system(self):
        return types.SimpleNamespace(processes=self.processes)

    def test_a_wait_beside_spinners_fails_within_the_ceiling(self):
        limit = 2.0
        self.start(4, SPIN)
        time.sleep(0.2)  # all four queue for the processor
        start = time.monotonic()
        give_up = start + CEILING * limit + SLACK

        def never(seconds):
            if time.monotonic() >= give_up:
                raise Overdue("the deadline had not passed %.1f s after its start"
                              % (time.monotonic() - start))
            time.sleep(min(seconds, give_up - time.monotonic()))
            raise RuntimeError("not yet")

        with self.assertRaises(AssertionError) as failure:
            wait_within(Deadline(self.system(), limit), never, "the spinners' end")
        took = time.monotonic() - start
        self.assertIn("not in time: the spinners' end", str(failure.exception))
        self.assertGreaterEqual(took, limit)
        self.assertLessEqual(took, CEILING * limit + SLACK)

    def test_a_program_that_waited_for_its_processor_is_in_time(self):
        limit, work = 1.0, 0.3
        self.start(3, SPIN)
        time.sleep(0.2)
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
