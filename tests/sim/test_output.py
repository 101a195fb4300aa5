"""The stand-ins' named output: every line reaches the stream whole, in one
write, whoever else writes to the same stream meanwhile (spisim --names
writes its own lines and relays its program's from another thread)."""
import os
import subprocess
import sys
import threading
import unittest

SIM_DIR = os.path.abspath(os.environ.get(
    "SIM_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "sim")))
sys.path.insert(0, SIM_DIR)
from simkit.output import NamedLines, relay_named  # noqa: E402


class RecordingStream:
    """Every write call, as made; flushes counted."""

    def __init__(self):
        self.writes = []
        self.flushes = 0

    def write(self, text):
        self.writes.append(text)
        return len(text)

    def flush(self):
        self.flushes += 1


class NamedLinesTest(unittest.TestCase):
    def test_each_line_is_one_write_once_its_end_has_come(self):
        cases = [
            ("print", lambda out: print("ready /tmp/x", file=out), ["spisim: ready /tmp/x\n"]),
            ("two lines in one write", lambda out: out.write("a\nb\n"),
             ["spisim: a\n", "spisim: b\n"]),
            ("a line in pieces", lambda out: (out.write("rx 0 "), out.write("01"), out.write("\n")),
             ["spisim: rx 0 01\n"]),
            ("an empty line", lambda out: out.write("\n"), ["spisim: \n"]),
            ("a line not ended yet", lambda out: out.write("tx 0"), []),
        ]
        for what, write, expected in cases:
            with self.subTest(what):
                stream = RecordingStream()
                write(NamedLines("spisim", stream))
                self.assertEqual(expected, stream.writes)
                self.assertEqual(len(expected), stream.flushes)

    def test_a_named_stream_within_another_writes_each_line_once(self):
        stream = RecordingStream()
        module = NamedLines("module 0", NamedLines("spisim", stream))
        print("RX reg 73", file=module)
        self.assertEqual(["spisim: module 0: RX reg 73\n"], stream.writes)

    def test_lines_of_two_threads_never_mix(self):
        stream = RecordingStream()
        own, relayed = NamedLines("spisim", stream), NamedLines("spirel", stream)
        count = 2000

        def write(out, text):
            for i in range(count):
                print("%s %d" % (text, i), file=out)

        threads = [threading.Thread(target=write, args=(own, "tx 0 ff")),
                   threading.Thread(target=write, args=(relayed, "SPI signal: 34"))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        lines = "".join(stream.writes).splitlines()
        self.assertEqual(2 * count, len(lines))
        for line in lines:
            self.assertRegex(line, r"^(spisim: tx 0 ff|spirel: SPI signal: 34) \d+$")

    def test_a_relayed_programs_last_line_without_newline_still_shows(self):
        stream = RecordingStream()
        child = subprocess.Popen(["printf", "one\\ntwo"], stdout=subprocess.PIPE)
        saved = sys.__stdout__
        sys.__stdout__ = stream
        try:
            relay_named(child.stdout, "spirel").join(10)
        finally:
            sys.__stdout__ = saved
        child.wait()
        self.assertEqual(["spirel: one\n", "spirel: two\n"], stream.writes)


if __name__ == "__main__":
    unittest.main()
