"""How long the test's threads and the system's processes have waited for a
processor, by the kernel's count (the second field of each thread's
/proc/PID/task/TID/schedstat).

A time the test measures across the processes, less the longest that any one
of their threads waited meanwhile, is the time that a loaded machine did not
stretch: a program that sleeps through a stall, or works through one, still
shows in full. One thread's wait, not the sum of all: threads queued for the
same processor wait at the same time, and their sum can exceed the time that
passed, which would let a bound forgive a program that spins for good. The
growth is taken thread by thread: a process that ends meanwhile (a program
the test stops) takes its count with it, and what it waited is left out.

However long the threads waited, a bound counts at least a CEILING-th of the
time that passed (counted()): a measure fails its limit once CEILING times
the limit has passed, whatever the load."""
import os
import time

# A bound never stretches beyond this many times its limit.
CEILING = 3


def thread_waits(system):
    """{(pid, thread): nanoseconds that thread has waited for a processor so
    far}, for the test's threads and those of every process the system
    started."""
    waits = {}
    for pid in [os.getpid()] + [process.pid for process in system.processes]:
        tasks = "/proc/%s/task" % pid
        try:
            threads = os.listdir(tasks)
        except OSError:
            continue  # ended
        for thread in threads:
            try:
                with open("%s/%s/schedstat" % (tasks, thread)) as stat:
                    waits[(pid, thread)] = int(stat.read().split()[1])
            except (OSError, IndexError, ValueError):
                continue  # a thread that ended
    return waits


def longest_wait_since(system, before):
    """The most seconds that any one thread alive now has waited for a
    processor since before (thread_waits), a thread new since then from its
    start; 0 without threads."""
    return max((wait - before.get(thread, 0) for thread, wait in thread_waits(system).items()),
               default=0) / 1e9


def counted(elapsed, waited):
    """What a bound counts of the elapsed time, given the wait for a
    processor meanwhile: the time less the wait, and never less than a
    CEILING-th of the time (in the unit of both)."""
    return max(elapsed - waited, elapsed / CEILING)


class Stopwatch:
    """Seconds since it started, less the processor wait meanwhile."""

    def __init__(self, system):
        self.system = system
        self.start, self.waits = time.monotonic(), thread_waits(system)

    def load(self):
        """The seconds the most-waiting thread waited for a processor since
        the start."""
        return longest_wait_since(self.system, self.waits)

    def seconds(self):
        return counted(time.monotonic() - self.start, self.load())


class Deadline(Stopwatch):
    """A limit on the time that a loaded machine did not stretch; it passes
    at the latest when CEILING times the limit has."""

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
