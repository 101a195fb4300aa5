"""spirel's stand-in removes its tree and stops its program whenever stop
signals come: at every line of its run, from the making of the tree to the
end of its clean-up, and a second one at every line after a first.

Each case runs the stand-in in a session of its own under a line tracer that
sends the signals at the chosen lines of the stand-in's own code (and of the
shared tree helpers), with a private TMPDIR to show what is left behind."""
import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

SIM_DIR = os.path.abspath(os.environ.get(
    "SIM_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "sim")))
SPISIM = os.path.join(SIM_DIR, "spirel", "spisim.py")
# How long the program on the tree would run; a case waits half of it for the
# stand-in to end (far more than it needs on a loaded machine).
RUN_SECONDS = 120
# The signals a case sends, one after the other (Ctrl-C, then SIGTERM from
# whoever started the stand-in, then a closed terminal).
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

# Runs spisim's main with a program (sleep) on its tree and sends the stop
# signals at the given line events; writes how many line events it saw and
# the first one of the run loop to the report file.
DRIVER = r"""
import json, os, sys
spisim_path, report, at, signals = sys.argv[1], sys.argv[2], json.loads(sys.argv[3]), json.loads(sys.argv[4])
traced = (spisim_path, os.path.join(os.path.dirname(spisim_path), "..", "simkit"))
traced = tuple(os.path.realpath(p) for p in traced)
sys.path.insert(0, os.path.dirname(spisim_path))
import spisim
seen = {"lines": 0, "loop": None}

def line(frame, event, arg):
    if event == "line":
        seen["lines"] += 1
        if seen["loop"] is None and frame.f_code.co_name == "run_loop":
            seen["loop"] = seen["lines"]
        if seen["lines"] in at:
            os.kill(os.getpid(), signals[at.index(seen["lines"])])
    return line

def call(frame, event, arg):
    if os.path.realpath(frame.f_code.co_filename).startswith(traced):
        return line
    return None

sys.argv = [spisim_path, "--run", "sleep", "--", "%d"]
try:
    sys.settrace(call)
    spisim.main()
finally:
    sys.settrace(None)
    with open(report, "w") as out:
        json.dump(seen, out)
""" % RUN_SECONDS


def session_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


class SpisimStop(unittest.TestCase):
    def run_case(self, at, quit_at_once):
        """Runs the stand-in with stop signals at the given line events;
        returns (what is left, the driver's report or None)."""
        work = tempfile.mkdtemp(prefix="spisim-stop-")
        try:
            tmp = os.path.join(work, "tmp")
            os.mkdir(tmp)
            report = os.path.join(work, "report")
            signals = [SIGNALS[i % len(SIGNALS)] for i in range(len(at))]
            process = subprocess.Popen(
                [sys.executable, "-c", DRIVER, SPISIM, report, json.dumps(at), json.dumps(signals)],
                env=dict(os.environ, TMPDIR=tmp), stdin=subprocess.PIPE,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            left = []
            try:
                # Standard input stays open: without "quit" only a signal
                # ends the run. A signal at an early line may have ended the
                # stand-in before it reads: its input is then a closed pipe.
                if quit_at_once:
                    try:
                        process.stdin.write(b"quit\n")
                        process.stdin.flush()
                    except BrokenPipeError:
                        pass
                try:
                    process.wait(timeout=RUN_SECONDS / 2)
                except subprocess.TimeoutExpired:
                    left.append("still running")
                if session_alive(process.pid):
                    left.append("its program still runs")
            finally:
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass
                if session_alive(process.pid):
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            left += os.listdir(tmp)
            seen = None
            if os.path.exists(report):
                with open(report) as f:
                    seen = json.load(f)
            return left, seen
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def run_cases(self, cases, quit_at_once):
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = pool.map(lambda at: self.run_case(at, quit_at_once), cases)
            for at, (left, _) in zip(cases, results):
                with self.subTest(signals_at=at):
                    self.assertEqual(left, [])

    def test_a_stop_signal_at_every_line_of_a_run(self):
        left, seen = self.run_case([], quit_at_once=True)
        self.assertEqual(left, [])
        self.assertIsNotNone(seen["loop"])
        self.run_cases([[k] for k in range(1, seen["lines"] + 1)], quit_at_once=True)

    def test_a_second_stop_signal_at_every_line_after_the_first(self):
        # The first signal comes in the run loop; the run then ends by it.
        _, seen = self.run_case([], quit_at_once=True)
        first = seen["loop"]
        left, seen = self.run_case([first], quit_at_once=False)
        self.assertEqual(left, [])
        self.run_cases([[first, second] for second in range(first + 1, seen["lines"] + 1)],
                       quit_at_once=False)


if __name__ == "__main__":
    unittest.main()
