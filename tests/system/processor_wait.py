"""How long the test's threads and the system's processes have waited for a
processor, by the kernel's count (the second field of each thread's
/proc/PID/task/TID/schedstat).

A time the test measures across the processes, less the growth of that count
meanwhile, is the time that a loaded machine did not stretch: a program that
sleeps through a stall, or works through one, still shows in full. Off the
measured path a thread's wait is subtracted as well, which only ever makes a
bound more lenient, never stricter."""
import os
import time


def processor_wait(system):
    """Seconds, in all, that the test's threads and those of every process the
    system started have waited for a processor so far."""
    total = 0
    for pid in ["self"] + [process.pid for process in system.processes]:
        tasks = "/proc/%s/task" % pid
        try:
            threads = os.listdir(tasks)
        except OSError:
            continue  # ended
        for thread in threads:
            try:
                with open("%s/%s/schedstat" % (tasks, thread)) as stat:
                    total += int(stat.read().split()[1])
            except (OSError, IndexError, ValueError):
                continue  # a thread that ended
    return total / 1e9


class Stopwatch:
    """Seconds since it started, less the processor wait meanwhile."""

    def __init__(self, system):
        self.system = system
        self.start, self.waited = time.monotonic(), processor_wait(system)

    def load(self):
        """The seconds the processes waited for a processor since the start."""
        return processor_wait(self.system) - self.waited

    def seconds(self):
        return time.monotonic() - self.start - self.load()


class Deadline(Stopwatch):
    """A limit on the time that a loaded machine did not stretch."""

    def __init__(self, system, seconds):
        super().__init__(system)
        self.limit = seconds

    def left(self):
        return self.limit - self.seconds()


def wait_within(deadline, wait, what):
    """wait(seconds), given the seconds left, until it returns instead of
    timing out (RuntimeError or AssertionError): its result. An
    AssertionError once the deadline has passed."""
    while True:
        remaining = deadline.left()
        if remaining <= 0:
            raise AssertionError("not in time: %s (%.1f s waiting for a processor not counted)"
                                 % (what, deadline.load()))
        try:
            return wait(remaining)
        except (RuntimeError, AssertionError):
            continue
