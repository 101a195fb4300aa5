"""strovel started on an NV tree file whose name is a symbolic link, as the
program runs on a device: against the simulated module (sim/modulesim.py)
and the authentication bridge's port, a QIO client reading and writing a
persisted variable, each run ended by QIO's X. A link whose target is
missing (storage not mounted yet) is no reset: the backup's values are read,
the link is named with where it leads, and the link and the backup are
still there after a save and a second start. A link to the temporary file of
a save is read through and nothing it leads to is removed.

strovel takes its fixed ports (module link, authentication bridge, Quil and
QIO): CTest runs the tests on a loopback of their own, or gives them those
ports alone."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from test_oneshot_modes import (STROVEL, MODULE_INDEX, SimulatedModule,  # noqa: F401
                                setUpModule, tearDownModule)

QIO_PORT = 9620
# Far above what a start, a save or an end takes on a loaded machine.
DEADLINE = 60
# The system machine's waits at a tenth: a save 0.5 s after the change.
MACHINE_TIME_SCALE = "0.1"

VALUE_PATH = "6.3.7.11"
# The store's archive holding 4242 under VALUE_PATH, as a save writes it.
ARCHIVE_4242 = ("22 serialization::archive 18 0 0 1 0 0 0 8 %s 0 1 0\n0 0 0 4242\n"
                % VALUE_PATH)


class Strovel:
    """strovel in a process group of its own, its standard error in a file,
    a QIO client connected."""

    def __init__(self, root, nv_file, errors):
        environment = dict(os.environ, DEVICE_ROOT=root,
                           STROVEL_MACHINE_TIME_SCALE=MACHINE_TIME_SCALE)
        self.errors = errors
        with open(errors, "w") as stderr:
            self.process = subprocess.Popen(
                [STROVEL, "--hwId", str(MODULE_INDEX), "--s1", "0", "--spiIp", "127.0.0.1",
                 "--nvfile", nv_file],
                cwd=root, env=environment, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
        self.qio = self.connect()
        self.answers = self.qio.makefile("r")

    def connect(self):
        deadline = time.monotonic() + DEADLINE
        while True:
            if self.process.poll() is not None:
                raise AssertionError("strovel ended with status %d: %s"
                                     % (self.process.returncode, self.error_text()))
            try:
                return socket.create_connection(("127.0.0.1", QIO_PORT), timeout=DEADLINE)
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError("strovel's QIO port never took a client")
                time.sleep(0.05)

    def error_text(self):
        with open(self.errors) as errors:
            return errors.read()

    def ask(self, line):
        self.qio.sendall((line + "\n").encode())
        return self.answers.readline().rstrip("\n")

    def await_error_line(self, line):
        deadline = time.monotonic() + DEADLINE
        while line not in self.error_text().splitlines():
            if time.monotonic() > deadline:
                raise AssertionError("strovel never said %r; it said:\n%s"
                                     % (line, self.error_text()))
            time.sleep(0.05)

    def quit(self):
        self.qio.sendall(b"X\n")
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("strovel did not end on QIO's X")
        finally:
            self.answers.close()
            self.qio.close()

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class NvFileLinkTest(unittest.TestCase):
    def setUp(self):
        # Cleanups run last first: each strovel a test starts ends before
        # the module, the module before its folder goes.
        self.root = tempfile.mkdtemp(prefix="strovel-nv-")
        self.addCleanup(shutil.rmtree, self.root)
        self.module = SimulatedModule()
        self.addCleanup(self.module.stop)
        self.file = os.path.join(self.root, "nvtree.txt")
        self.backup = os.path.join(self.root, "nvtree2.txt")

    def write(self, path, text):
        with open(path, "w") as out:
            out.write(text)

    def read(self, path):
        with open(path) as source:
            return source.read()

    def start_and_save(self, start, said):
        """One start: strovel reads 4242, a change is written to it, and it
        says each of the lines said on standard error, the save's last."""
        running = Strovel(self.root, self.file, os.path.join(self.root, "errors%d.txt" % start))
        self.addCleanup(running.kill)
        self.assertEqual(running.ask("R " + VALUE_PATH), "S 4242", "start %d" % start)
        running.ask("W %s %d" % (VALUE_PATH, 17 + start))
        for line in said:
            running.await_error_line(line)
        running.quit()

    def said(self, why, restore_says):
        return ["NVTreeFfs::restore(%s): %s: %s" % (self.file, why, restore_says),
                "strovel: the NV tree file %s cannot be written: %s" % (self.file, why),
                "NVTreeFfs::flush(%s): %s: nothing saved" % (self.file, why)]

    def test_a_link_to_missing_storage_runs_on_the_backup_and_both_stay(self):
        target = os.path.join(self.root, "unmounted", "nvtree.txt")
        self.write(self.backup, ARCHIVE_4242)
        os.symlink(target, self.file)
        why = ("%s is a symbolic link to the missing %s, not a regular file"
               % (self.file, target))
        for start in range(2):
            self.start_and_save(start, self.said(why, "not read"))
            self.assertEqual(os.readlink(self.file), target)
            self.assertEqual(self.read(self.backup), ARCHIVE_4242)

    def test_a_link_to_the_temporary_file_is_read_and_nothing_is_removed(self):
        temporary = self.file + ".tmp"
        self.write(temporary, ARCHIVE_4242)
        os.symlink("nvtree.txt.tmp", self.file)
        why = "%s is what %s leads to" % (temporary, self.file)
        for start in range(2):
            self.start_and_save(start, self.said(why, "not removed"))
            self.assertEqual(os.readlink(self.file), "nvtree.txt.tmp")
            self.assertEqual(self.read(temporary), ARCHIVE_4242)


if __name__ == "__main__":
    unittest.main(verbosity=2)
