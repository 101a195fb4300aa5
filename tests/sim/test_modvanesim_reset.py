"""modvane's stand-in module reports each reset of its reset line however
short the pulse and however long the stand-in was held up: a loaded machine
may keep it from running for longer than modvane holds the line low. Once
the stand-in has ended, a writer of the line never waits."""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SIM_DIR = os.path.abspath(os.environ.get(
    "SIM_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "sim")))
MODVANESIM = os.path.join(SIM_DIR, "modvane", "modvanesim.py")
VALUE = os.path.join("sys", "class", "gpio", "gpio77", "value")
# How long the stand-in may take to start, and to answer, on a loaded machine.
START_WAIT = 30
ANSWER_WAIT = 10
# modvane writes a level as one NUL-padded block.
BLOCK = 64
# The key that opens the boot loader's menu.
KEY_MENU = 0x01


def write_level(path, text):
    """Writes the level as modvane does: opened for writing alone, not
    truncated, one block."""
    fd = os.open(path, os.O_WRONLY | os.O_CLOEXEC)
    try:
        os.write(fd, text.encode().ljust(BLOCK, b"\0"))
    finally:
        os.close(fd)


def process_state(pid):
    """The state letter of /proc/PID/stat ("T" once stopped)."""
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


class ModvaneSimResetTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="modvanesim-reset-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.root], check=False))
        self.sim = subprocess.Popen([sys.executable, "-u", MODVANESIM, "--root", self.root],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.addCleanup(self.end_sim)
        self.assertTrue(self.line(START_WAIT).startswith("ready "), "the stand-in did not start")
        self.value = os.path.join(self.root, VALUE)

    def end_sim(self):
        if self.sim.poll() is None:
            os.kill(self.sim.pid, signal.SIGCONT)
            self.sim.kill()
        self.sim.wait()
        self.sim.stdout.close()
        if not self.sim.stdin.closed:
            self.sim.stdin.close()

    def line(self, seconds):
        """The stand-in's next report, or "" when none came in time."""
        if not select.select([self.sim.stdout], [], [], seconds)[0]:
            return ""
        return self.sim.stdout.readline().decode().rstrip("\n")

    def hold_up(self):
        """Stops the stand-in and returns once it no longer runs."""
        os.kill(self.sim.pid, signal.SIGSTOP)
        give_up = time.monotonic() + ANSWER_WAIT
        while process_state(self.sim.pid) != "T":
            self.assertLess(time.monotonic(), give_up, "the stand-in did not stop")
            time.sleep(0.001)

    def test_a_pulse_while_the_stand_in_is_held_up_is_reported_once(self):
        for round in range(2):
            self.hold_up()
            write_level(self.value, "0")
            write_level(self.value, "1")
            os.kill(self.sim.pid, signal.SIGCONT)
            self.assertEqual(self.line(ANSWER_WAIT), "reset", "round %d" % round)
        # A low written twice (here as an echo writes it) is one fall; the
        # boot menu's key, written after it, is the next report.
        for _ in range(2):
            with open(self.value, "w") as line:
                line.write("0\n")
        with open(os.path.join(self.root, "dev", "ttyS2"), "wb", buffering=0) as uart:
            uart.write(bytes([KEY_MENU]))
        self.assertEqual([self.line(ANSWER_WAIT), self.line(ANSWER_WAIT)], ["reset", "key 01"])

    def test_once_the_stand_in_has_ended_a_writer_does_not_wait(self):
        write_level(self.value, "0")
        self.assertEqual(self.line(ANSWER_WAIT), "reset")
        self.sim.stdin.close()
        self.assertEqual(self.sim.wait(timeout=ANSWER_WAIT), 0)
        writer = subprocess.Popen([sys.executable, "-c", "import sys\n"
                                   "with open(sys.argv[1], 'w') as value: value.write('1')",
                                   self.value])
        self.addCleanup(writer.kill)
        self.assertEqual(writer.wait(timeout=ANSWER_WAIT), 0)
        with open(self.value) as value:
            self.assertEqual(value.read(1), "1")


if __name__ == "__main__":
    unittest.main()
