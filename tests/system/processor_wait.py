"""How long the test's threads and the system's processes have waited for a
processor, by the kernel's count (the second field of each thread's
/proc/PID/task/TID/schedstat).

A time the test measures across the processes, less the growth of that count
meanwhile, is the time that a loaded machine did not stretch: a program that
sleeps through a stall, or works through one, still shows in full. Off the
measured path a thread's wait is subtracted as well, which only ever makes a
bound more lenient, never stricter. The growth is taken thread by thread: a
process that ends meanwhile (a program the test stops) takes its count with
it, and a sum over the threads alive would then shrink by all that process
ever waited, which would make the bound stricter by an amount that has
nothing to do with the measure. Such a thread's growth before it ended is
left out instead, a bound stricter by that growth only."""
import os
import time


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


def waited_since(system, before):
    """Seconds the threads alive now have waited for a processor since
    before (thread_waits), a thread new since then from its start."""
    return sum(wait - before.get(thread, 0)
               for thread, wait in thread_waits(system).items()) / 1e9


class Stopwatch:
    """Seconds since it started, less the processor wait meanwhile."""

    def __init__(self, system):
        self.system = system
        self.start, self.waits = time.monotonic(), thread_waits(system)

    def load(self):
        """The seconds the processes waited for a processor since the start."""
        return waited_since(self.system, self.waits)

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
