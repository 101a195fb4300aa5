"""strovel started on an NV tree file whose name is a symbolic link, as the
program runs on a device: against the simulated module (sim/modulesim.py)
and the authentication bridge's port, a QIO client reading and writing a
persisted variable, each run ended by QIO's X. A link whose target is
missing (storage not mounted yet) is no reset: the backup's values are read,
the link is named with where it leads, and the link and the backup are
still there after a save and a second start. A link to the temporary file of
a save is read through and nothing it leads to is removed. A link to a file
elsewhere is read, written where it leads and kept; a save never writes
another storage's file that a folder link on the way was turned to since.
Without a link at the name, a save writes neither into the file nor into
the folder that storage mounted over the folder, or a folder link turned,
put in the place the start looked in. A link at the temporary file's name is
no save cut off, beside a file or not: nothing is read through it, and it is
removed (said). The first factory step (--factoryInitStep 1) leaves nothing
the next start reads the old values from, whatever stands at the file's
name, and no backup beside the file a link led to; a name it cannot remove
ends it with status 11 and one line.

strovel takes its fixed ports (module link, authentication bridge, Quil and
QIO): CTest runs the tests on a loopback of their own, or gives them those
ports alone."""
import contextlib
import errno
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


def archive(value):
    """The store's archive holding the value under VALUE_PATH, as a save
    writes it."""
    return ("22 serialization::archive 18 0 0 1 0 0 0 8 %s 0 1 0\n0 0 0 %d\n"
            % (VALUE_PATH, value))


ARCHIVE_4242 = archive(4242)
# Another storage's file, with values of its own.
ARCHIVE_1111 = archive(1111)
# A one-shot run ends by itself well within this; a run that does not has hung.
RUN_LIMIT = 60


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


class NvFileTest(unittest.TestCase):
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

    def start(self, name):
        running = Strovel(self.root, self.file, os.path.join(self.root, name + ".errors"))
        self.addCleanup(running.kill)
        return running

    @contextlib.contextmanager
    def running(self, name):
        """strovel for one sub-test: it ends with it, so that the next one's
        start does not meet it."""
        running = self.start(name)
        try:
            yield running
        finally:
            running.kill()

    def await_save(self, path, before):
        """Waits until there is a file at path, and not the one held before
        (None: none)."""
        deadline = time.monotonic() + DEADLINE
        while not os.path.exists(path) or self.read(path) == before:
            self.assertLess(time.monotonic(), deadline, "nothing was saved")
            time.sleep(0.05)


class NvFileLinkTest(NvFileTest):
    def start_and_save(self, start, said):
        """One start: strovel reads 4242, a change is written to it, and it
        says each of the lines said on standard error, the save's last."""
        running = self.start("start%d" % start)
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

    def test_a_link_to_a_file_elsewhere_is_written_where_it_leads_and_stays(self):
        os.mkdir(os.path.join(self.root, "store"))
        target = os.path.join(self.root, "store", "nvtree.txt")
        self.write(target, ARCHIVE_4242)
        os.symlink("store/nvtree.txt", self.file)
        first = self.start("first")
        self.assertEqual(first.ask("R " + VALUE_PATH), "S 4242")
        first.ask("W %s 17" % VALUE_PATH)
        deadline = time.monotonic() + DEADLINE
        while self.read(target) == ARCHIVE_4242:
            self.assertLess(time.monotonic(), deadline, "nothing was saved")
            time.sleep(0.05)
        first.quit()
        # Nothing said of the file: no line of the store, no start-up failure.
        self.assertEqual([line for line in first.error_text().splitlines()
                          if "NVTreeFfs" in line or "NV tree file" in line], [])
        second = self.start("second")
        self.assertEqual(second.ask("R " + VALUE_PATH), "S 17")
        second.quit()
        self.assertEqual(os.readlink(self.file), "store/nvtree.txt")
        self.assertEqual(self.read(os.path.join(self.root, "store", "nvtree2.txt")), ARCHIVE_4242)
        self.assertFalse(os.path.exists(self.backup))

    def turn(self, link, to):
        """Turns the symbolic link in one step, as on a device."""
        turned = os.path.join(self.root, "turned")
        os.symlink(to, turned)
        os.rename(turned, os.path.join(self.root, link))

    def test_a_folder_link_turned_while_running_saves_nothing_over_the_other_storage(self):
        for storage, held in (("sA", ARCHIVE_4242), ("sB", ARCHIVE_1111)):
            os.mkdir(os.path.join(self.root, storage))
            self.write(os.path.join(self.root, storage, "nvtree.txt"), held)
        self.turn("cur", "sA")
        os.symlink("cur/nvtree.txt", self.file)
        running = self.start("start")
        self.assertEqual(running.ask("R " + VALUE_PATH), "S 4242")
        self.turn("cur", "sB")
        running.ask("W %s 17" % VALUE_PATH)
        running.await_error_line(
            "NVTreeFfs::flush(%s): %s leads to %s, which was not read at start: nothing saved"
            % (self.file, self.file, os.path.join(self.root, "cur", "nvtree.txt")))
        running.quit()
        self.assertEqual(self.read(os.path.join(self.root, "sB", "nvtree.txt")), ARCHIVE_1111)
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "sB"))), ["nvtree.txt"])
        self.assertEqual(self.read(os.path.join(self.root, "sA", "nvtree.txt")), ARCHIVE_4242)

    def test_a_link_at_the_temporary_name_is_removed_and_nothing_read_through_it(self):
        for main_file in (False, True):
            with self.subTest(main_file=main_file):
                place = os.path.join(self.root, "with" if main_file else "without")
                other = os.path.join(place, "other", "nvtree.txt")
                os.makedirs(os.path.dirname(other))
                self.write(other, ARCHIVE_1111)
                self.file = os.path.join(place, "nvtree.txt")
                if main_file:
                    self.write(self.file, ARCHIVE_4242)
                temporary = self.file + ".tmp"
                os.symlink(other, temporary)
                with self.running("start" + str(main_file)) as running:
                    self.assertEqual(running.ask("R " + VALUE_PATH),
                                     "S 4242" if main_file else "S 0")
                    running.ask("W %s 17" % VALUE_PATH)
                    self.await_save(self.file, ARCHIVE_4242 if main_file else None)
                    running.quit()
                self.assertIn("NVTreeFfs::restore(%s): %s is a symbolic link to %s, not a "
                              "regular file: removed" % (self.file, temporary, other),
                              running.error_text().splitlines())
                self.assertFalse(os.path.islink(self.file))
                self.assertFalse(os.path.lexists(temporary))
                self.assertEqual(self.read(other), ARCHIVE_1111)
                self.assertEqual(os.listdir(os.path.dirname(other)), ["nvtree.txt"])


class NvFileElsewhereTest(NvFileTest):
    """The name without a link: a save writes only into the file the start
    read, or where the start found none, in the folder it looked in."""

    @contextlib.contextmanager
    def bind_mount(self, source, onto):
        """source mounted over onto, unmounted at the end unless the test
        unmounted it; skips where this process may not mount."""
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        run = subprocess.run(["mount", "--bind", source, onto],
                             capture_output=True, text=True, timeout=RUN_LIMIT)
        if run.returncode != 0:
            self.skipTest("this process may not mount: " + run.stderr.strip())
        try:
            yield
        finally:
            # Finds nothing to unmount where the test has unmounted it.
            subprocess.run(["umount", "-l", onto], capture_output=True, timeout=RUN_LIMIT)

    def turn(self, link, to):
        """Turns the symbolic link in one step, as on a device."""
        turned = link + ".new"
        os.symlink(to, turned)
        os.rename(turned, link)

    def contents(self, folder):
        return {name: self.read(os.path.join(folder, name)) for name in os.listdir(folder)}

    def test_storage_mounted_or_turned_to_on_the_way_keeps_its_bytes(self):
        # Another storage, holding a file of its own and a backup, comes in
        # the folder's place while strovel runs: a change is not saved there
        # (said); once the storage goes, a change saves strovel's values in
        # its own folder.
        layouts = (("mounted over an empty folder", False, "mount"),
                   ("mounted over the file read", True, "mount"),
                   ("a folder link turned", True, "turn"))
        for what, file_at_start, change in layouts:
            with self.subTest(what):
                name = change + str(file_at_start)
                place = os.path.join(self.root, name)
                own = os.path.join(place, "own")
                other = os.path.join(place, "other")
                for folder in (own, other):
                    os.makedirs(folder)
                self.write(os.path.join(other, "nvtree.txt"), ARCHIVE_1111)
                self.write(os.path.join(other, "nvtree2.txt"), "OLD")
                if file_at_start:
                    self.write(os.path.join(own, "nvtree.txt"), ARCHIVE_4242)
                held = self.contents(other)
                folder = os.path.join(place, "cur" if change == "turn" else "own")
                if change == "turn":
                    self.turn(folder, "own")
                self.file = os.path.join(folder, "nvtree.txt")
                with self.running(name) as running:
                    self.assertEqual(running.ask("R " + VALUE_PATH),
                                     "S 4242" if file_at_start else "S 0")
                    with contextlib.ExitStack() as elsewhere:
                        if change == "turn":
                            self.turn(folder, "other")
                            elsewhere.callback(self.turn, folder, "own")
                        else:
                            elsewhere.enter_context(self.bind_mount(other, folder))
                        running.ask("W %s 5555" % VALUE_PATH)
                        running.await_error_line(
                            "NVTreeFfs::flush(%s): %s is not the file read at start: "
                            "nothing saved" % (self.file, self.file))
                        self.assertEqual(self.contents(other), held)
                    running.ask("W %s 6666" % VALUE_PATH)
                    self.await_save(os.path.join(own, "nvtree.txt"),
                                    ARCHIVE_4242 if file_at_start else None)
                    running.quit()
                self.assertEqual(self.contents(other), held)
                with self.running("again" + name) as again:
                    self.assertEqual(again.ask("R " + VALUE_PATH), "S 6666")
                    again.quit()


class FactoryResetTest(NvFileTest):
    """The first factory step, then a start, for each layout at the file's
    name: the start reads the factory value, and what a link led to outside
    the store's own names is as it was."""

    def reset(self):
        """strovel's first factory step: its exit status and what it said on
        standard error."""
        environment = dict(os.environ, DEVICE_ROOT=self.root, STROVEL_TIME_SCALE="0.01")
        run = subprocess.run(
            [STROVEL, "--hwId", str(MODULE_INDEX), "--s1", "0", "--spiIp", "127.0.0.1",
             "--nvfile", self.file, "--factoryInitStep", "1"],
            cwd=self.root, env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=RUN_LIMIT)
        return run.returncode, run.stderr

    def path(self, *names):
        return os.path.join(self.root, *names)

    def test_the_next_start_reads_the_factory_value_whatever_stands_at_the_name(self):
        def regular_file():
            self.write(self.file, ARCHIVE_4242)

        def link_elsewhere():
            os.mkdir(self.path("store"))
            self.write(self.path("store", "nvtree.txt"), ARCHIVE_4242)
            # The backup the saves through the link kept: the old values.
            self.write(self.path("store", "nvtree2.txt"), ARCHIVE_4242)
            os.symlink("store/nvtree.txt", self.file)

        def dangling_link():
            os.symlink("unmounted/nvtree.txt", self.file)

        def chain_to_nothing():
            os.symlink("c2", self.path("c1"))
            os.symlink("missing", self.path("c2"))
            os.symlink("c1", self.file)

        def link_to_temporary_file():
            self.write(self.file + ".tmp", ARCHIVE_4242)
            os.symlink("nvtree.txt.tmp", self.file)

        def link_to_backup():
            os.symlink("nvtree2.txt", self.file)

        removed = "removed the symbolic link {file} to "
        # What the reset says of the file's name ({root}: the folder), and a
        # file outside the store's names that must stay as it was.
        layouts = [
            ("regular file", regular_file, None, None),
            ("link to a file elsewhere", link_elsewhere, removed + "{root}/store/nvtree.txt",
             "store/nvtree.txt"),
            ("dangling link", dangling_link, removed + "the missing {root}/unmounted/nvtree.txt",
             None),
            ("chain to nothing", chain_to_nothing, removed + "the missing {root}/missing", None),
            ("link to the temporary file", link_to_temporary_file,
             removed + "{root}/nvtree.txt.tmp", None),
            ("link to the backup", link_to_backup, removed + "{root}/nvtree2.txt", None),
        ]
        for what, lay_out, says, outside in layouts:
            with self.subTest(what):
                for name in os.listdir(self.root):
                    if os.path.isdir(self.path(name)) and not os.path.islink(self.path(name)):
                        shutil.rmtree(self.path(name))
                    else:
                        os.remove(self.path(name))
                self.write(self.backup, ARCHIVE_4242)
                lay_out()
                kept = self.read(self.path(outside)) if outside else None

                status, errors = self.reset()
                running = self.start("next")
                try:
                    answer = running.ask("R " + VALUE_PATH)
                finally:
                    # The next layout's start must not meet this one.
                    running.quit()
                self.assertEqual(answer, "S 0")
                self.assertEqual(status, 0, errors)
                said = [line for line in errors.splitlines()
                        if line.startswith("NVTreeFfs::remove(")]
                expected = ["NVTreeFfs::remove(%s): " % self.file
                            + says.format(file=self.file, root=self.root)] if says else []
                self.assertEqual(said, expected)
                if outside:
                    self.assertEqual(self.read(self.path(outside)), kept)
                if what == "chain to nothing":
                    self.assertEqual(os.readlink(self.path("c1")), "c2")
                if what == "link to a file elsewhere":
                    self.assertEqual(os.listdir(self.path("store")), ["nvtree.txt"])

    def test_a_name_that_cannot_be_removed_ends_the_first_step_with_status_11(self):
        # A name as long as the folder takes: the file fits, the temporary
        # file's name (".tmp" after it) does not, and its removal fails for
        # root as for any user.
        longest = os.pathconf(self.root, "PC_NAME_MAX")
        self.file = self.path("n" * (longest - len(".txt")) + ".txt")
        self.write(self.file, ARCHIVE_4242)
        status, errors = self.reset()
        self.assertEqual(status, 11, errors)
        self.assertIn("strovel: the NV tree file %s was not reset: cannot remove %s.tmp: %s"
                      % (self.file, self.file, os.strerror(errno.ENAMETOOLONG)),
                      errors.splitlines())
        # The main file goes last: it is still there, and what it holds.
        self.assertEqual(self.read(self.file), ARCHIVE_4242)


if __name__ == "__main__":
    unittest.main(verbosity=2)
