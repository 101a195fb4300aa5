"""The stand-ins' frame codec against frames whose bytes the program's engine
makes, and the keypad simulator as a peer of a Quil port (a listener here)."""
import os
import socket
import subprocess
import sys
import time
import unittest

SIM_DIR = os.environ.get("SIM_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "sim"))
sys.path.insert(0, SIM_DIR)
from simkit import quilcodec as qc  # noqa: E402

STROVEL = (0, 125, 1)
KEYPAD = (0, 3, 5)


class CodecTest(unittest.TestCase):
    def test_frames_have_the_bytes_of_the_wire(self):
        cases = [
            (qc.encode(STROVEL, KEYPAD, qc.GET, qc.get_body((6, 0), (2, 0))),
             "f0 00 7d 01 00 03 05 01 02 06 00 02 02 00 00 00 00 14 f7"),
            (qc.encode(STROVEL, KEYPAD, qc.ACK, qc.ack_body(2)),
             "f0 00 7d 01 00 03 05 02 02 03 f7"),
            (qc.encode(STROVEL, KEYPAD, qc.SET, qc.set_body((6, 0), (1, 1), b"\x01")),
             "f0 00 7d 01 00 03 05 00 02 06 00 02 01 01 00 00 01 00 01 00 01 1a f7"),
            # Body bytes 0xF0, 0xF1 and 0xF7 travel escaped.
            (qc.encode(STROVEL, KEYPAD, 3, bytes([0xF0, 0xF1, 0xF7, 0x42])),
             "f0 00 7d 01 00 03 05 03 f1 0f f1 0e f1 08 42 42 f7"),
        ]
        for wire, expected in cases:
            self.assertEqual(wire.hex(" "), expected)

    def test_decode_reverses_encode(self):
        body = qc.event_body((1, 0), (1, 0), 495, 0xF7F0, 2, 1)
        frame = qc.decode(qc.encode(STROVEL, KEYPAD, qc.EVENT, body))
        self.assertEqual((frame.target, frame.source, frame.type, frame.body),
                         (STROVEL, KEYPAD, qc.EVENT, body))
        self.assertEqual(frame.describe(),
                         "event  0:125:1 <- 0:3:5  1.0 <- 1.0  event 495 (63472, 2)  no ack")

    def test_broken_frames_are_refused(self):
        good = qc.encode(STROVEL, KEYPAD, qc.ACK, qc.ack_body(2))
        bad_sum = good[:-2] + bytes([good[-2] ^ 1]) + good[-1:]
        for wire in (b"", good[:5] + good[-1:], bad_sum):
            with self.assertRaises(qc.FrameError):
                qc.decode(wire)
        # A body that claims more than it holds is described, not a crash.
        short = qc.decode(qc.encode(STROVEL, KEYPAD, qc.SET, bytes([5, 1])))
        self.assertIn("body ends early", short.describe())


class KeypadSimTest(unittest.TestCase):
    """The simulator sends from its address, acknowledges and answers."""

    def setUp(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.splitter = qc.FrameSplitter()
        self.pending = []

    def tearDown(self):
        self.listener.close()

    def start(self, *commands):
        args = [sys.executable, os.path.join(SIM_DIR, "keypad", "keypadsim.py"),
                "--port", str(self.listener.getsockname()[1]), "--address", "0:3:5",
                "--no-input"]
        for c in commands:
            args += ["--do", c]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.listener.settimeout(10)
        self.link, _ = self.listener.accept()
        self.link.settimeout(10)

    def finish(self):
        out, _ = self.process.communicate(timeout=20)
        self.link.close()
        return out.splitlines()

    def next_frame(self):
        while not self.pending:
            data = self.link.recv(4096)
            self.assertTrue(data, "the simulator closed the link early")
            self.pending += self.splitter.feed(data)
        return qc.decode(self.pending.pop(0))

    def send(self, target, msg_type, body):
        self.link.sendall(qc.encode(target, STROVEL, msg_type, body))

    def test_sends_from_its_address(self):
        self.start("event 495 1 2", "get 6.0", "set 6.3.5.0 00", "wait 0.2")
        event, get, set_ = self.next_frame(), self.next_frame(), self.next_frame()
        self.assertEqual(event.body, qc.event_body((1, 0), (1, 0), 495, 1, 2, 0))
        self.assertEqual(get.body, qc.get_body((6, 0), (1, 1)))
        self.assertEqual(set_.body, qc.set_body((6, 3, 5, 0), (), b"\x00"))
        for frame in (event, get, set_):
            self.assertEqual((frame.target, frame.source), (STROVEL, KEYPAD))
        out = self.finish()
        self.assertEqual(out[0], "-> event  0:125:1 <- 0:3:5  1.0 <- 1.0  event 495 (1, 2)")

    def test_acknowledges_and_answers_what_is_addressed_to_it(self):
        self.start("answer 2.0 2a00", "wait 1.5")
        special = (0, 0, 0x7D)
        self.send(KEYPAD, qc.SET, qc.set_body((1, 1), (1, 1), b"hi"))
        self.assertEqual(self.next_frame().body, qc.ack_body(qc.ACK_SET_SEGMENT))
        self.send(special, qc.SET, qc.set_body((1, 1), (1, 1), b"all"))  # no answer
        self.send(KEYPAD, qc.EVENT, qc.event_body((1, 0), (1, 0), 7, 0, 0, 1))  # no answer
        self.send(KEYPAD, qc.EVENT, qc.event_body((1, 0), (1, 0), 7, 0, 0, 0))
        self.assertEqual(self.next_frame().body, qc.ack_body(qc.ACK_EVENT))
        self.send(KEYPAD, qc.GET, qc.get_body((2, 0), (6, 9)))
        answer = self.next_frame()
        self.assertEqual((answer.target, answer.type), (STROVEL, qc.SET))
        self.assertEqual(answer.body, qc.set_body((6, 9), (2, 0), b"\x2a\x00"))
        self.send(KEYPAD, qc.GET, qc.get_body((9, 9), (6, 9)))
        self.assertEqual(self.next_frame().body, qc.ack_body(qc.ACK_REFUSED))
        # A frame for another keypad is printed and left alone.
        self.send((0, 3, 6), qc.SET, qc.set_body((1, 1), (1, 1), b"x"))
        self.link.sendall(b"\xf0\x01\xf7")
        time.sleep(0.2)
        out = self.finish()
        self.assertIn('<- set    0:3:5 <- 0:125:1  1.1 <- 1.1  packet 0/1  68 69  "hi"', out)
        self.assertIn("<- set    0:3:6 <- 0:125:1  1.1 <- 1.1  packet 0/1  78  \"x\"", out)
        self.assertIn("<- bad frame (not a whole frame): f0 01 f7", out)
        self.assertEqual(sum(1 for line in out if line.startswith("<- ")), 8)
        self.assertEqual(sum(1 for line in out if line.startswith("-> ack")), 3)


if __name__ == "__main__":
    unittest.main()
