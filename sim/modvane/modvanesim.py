#!/usr/bin/env python3
"""A streaming module for modvane to update, in a device tree (DEVICE_ROOT).

Module 1 (index 0) gets:
  dev/ttyS2                 its UART, a pseudo-terminal with the boot
                            loader's key menu and XMODEM-CRC receiver;
  dev/spidev1.0             its SPI device, a pseudo-terminal that takes the
                            raw register packets (no end marks) and answers
                            reads with the answer and the end mark 0xFF;
  sys/class/gpio/gpio77     its reset line, whose value file is a pipe the
                            stand-in reads: every value written is seen, a
                            pulse however short and the stand-in however late.

Boot loader: the key 0x01 opens the menu, '1' starts the receiver, which
sends 'C' once; each block is checked (SOH, number, complement, CRC-16) and
acknowledged, a repeat of the block just taken is acknowledged again, a bad
block gets a NAK; EOT is acknowledged and ends the transfer.

With --noise the UART has no boot loader behind it: it sends a stream of
noise full of acknowledges and start bytes, and takes in nothing. With
--noise-after N the boot loader works, but once it has taken block N the
same noise runs over the line as well.

Host-control registers: Device Status (17) answers the given two bytes, IP
Address (56) "0.0.0.0" for the given number of polls and then the address,
HCR Status (41) steps through the download sequence after HCR Ctl 26 20 and
through the write sequence after 23 20 (the last entry repeats).

Reports on standard output, one a line:
  ready <root>       the tree is set up
  key <hex>          a boot-menu key
  start              the receiver sent 'C'
  block <n> ok|nak|silent|repeat|bad <why>
  eot <bytes>        the transfer ended; the image is written to --image-out
  rx <hex...>        a register packet on SPI
  url <text>         the download URL of a File Transfer packet
  reset              the reset line went low
Standard input: "quit" or its end stops the stand-in.

With --run PROGRAM [-- OPTIONS] it makes a temporary tree with image files,
starts PROGRAM (modvane) there and ends with its exit status.
"""
import argparse
import contextlib
import os
import select
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from simkit.devtree import make_device_tree, make_gpio_line, open_device_pty  # noqa: E402
from simkit.lifetime import ending_with_this_process  # noqa: E402
from module import codec  # noqa: E402

SOH, EOT, ACK, NAK, START = 0x01, 0x04, 0x06, 0x15, 0x43
BLOCK_SIZE = 133
DATA_SIZE = 128
KEY_MENU, KEY_RECEIVE = 0x01, ord("1")
RESET_GPIO = 77
REG_DEVICE_STATUS, REG_HCR_CTL, REG_HCR_STATUS, REG_IP, REG_FILE_TRANSFER = 17, 40, 41, 56, 209
HCR_DOWNLOAD, HCR_WRITE = 0x26, 0x23
FILE_TRANSFER_HEADER = bytes([0, 0, 0, 0x20, 0, 0, 0, 0])
ANSWER_END = 0xFF
POLL_SECONDS = 0.005
# The noise of --noise, written once a poll: start bytes and acknowledges
# among other bytes.
NOISE = bytes([START, 0x00, ACK, 0x7F, ACK, 0x55, ACK, 0xF8])


class Output:
    """The one standard output of the script and of the program it runs
    (--run): the program's progress lines may be unfinished when the script
    reports an event, which then starts on a line of its own."""
    at_line_start = True

    @classmethod
    def program(cls, data):
        if data:
            sys.stdout.buffer.write(data)
            sys.stdout.flush()
            cls.at_line_start = data.endswith(b"\n")

    @classmethod
    def line(cls, text):
        sys.stdout.write(("" if cls.at_line_start else "\n") + text + "\n")
        sys.stdout.flush()
        cls.at_line_start = True


def report(*words):
    Output.line(" ".join(str(w) for w in words))


def crc16(data):
    """CRC-16/XMODEM: polynomial 0x1021, start 0, most significant bit first."""
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def status_list(text):
    """"22:28,21:20" -> [(0x22, 0x28), (0x21, 0x20)]."""
    pairs = []
    for item in text.split(","):
        first, second = item.split(":")
        pairs.append((int(first, 16), int(second, 16)))
    return pairs


class BootLoader:
    """The module's boot menu and XMODEM-CRC receiver on its UART."""

    def __init__(self, fd, args):
        self.fd = fd
        self.args = args
        self.state = "idle"  # idle, menu, receive
        self.buffer = bytearray()
        self.expected = 1
        self.image = bytearray()
        self.seen = set()  # blocks whose first arrival was already handled
        self.noisy = args.noise

    def send(self, byte):
        os.write(self.fd, bytes([byte]))

    def on_readable(self):
        try:
            data = os.read(self.fd, 4096)
        except (BlockingIOError, OSError):
            return
        if self.args.noise:
            return
        for b in data:
            if self.state == "receive":
                self.receive(b)
            else:
                self.key(b)

    def make_noise(self):
        try:
            os.write(self.fd, NOISE)
        except (BlockingIOError, OSError):
            pass  # the program is not reading: the line's buffer is full

    def key(self, b):
        report("key", "%02x" % b)
        if b == KEY_MENU:
            self.state = "menu"
        elif b == KEY_RECEIVE and self.state == "menu":
            self.state = "receive"
            self.expected, self.image, self.buffer = 1, bytearray(), bytearray()
            if not self.args.no_start:
                self.send(START)
                report("start")

    def receive(self, b):
        if not self.buffer and b == EOT:
            self.send(ACK)
            if self.args.image_out:
                with open(self.args.image_out, "wb") as f:
                    f.write(self.image)
            report("eot", len(self.image))
            self.state = "menu"
            return
        self.buffer.append(b)
        if len(self.buffer) == BLOCK_SIZE:
            block, self.buffer = bytes(self.buffer), bytearray()
            self.block(block)

    def block(self, block):
        number, complement = block[1], block[2]
        data, crc = block[3:3 + DATA_SIZE], (block[-2] << 8) | block[-1]
        if block[0] != SOH or number ^ complement != 0xFF or crc16(data) != crc:
            report("block", number, "bad", "header" if block[0] != SOH or number ^ complement != 0xFF else "crc")
            self.send(NAK)
            return
        if number == (self.expected - 1) & 0xFF:
            report("block", number, "repeat")
            self.send(ACK)
            return
        if number != self.expected & 0xFF:
            report("block", number, "bad", "number")
            self.send(NAK)
            return
        first = self.expected not in self.seen
        self.seen.add(self.expected)
        if self.expected in self.args.refuse or (first and self.expected in self.args.nak):
            report("block", number, "nak")
            self.send(NAK)
            return
        if first and self.expected in self.args.silent:
            report("block", number, "silent")
            return
        self.image += data
        self.expected += 1
        report("block", number, "ok")
        self.send(ACK)
        if self.expected - 1 == self.args.noise_after:
            self.noisy = True


class HostControl:
    """The module's register side on SPI."""

    def __init__(self, fd, args):
        self.fd = fd
        self.args = args
        self.pending = bytearray()
        self.ip_polls = 0
        self.sequence = []
        self.step = 0

    def on_readable(self):
        try:
            data = os.read(self.fd, 4096)
        except (BlockingIOError, OSError):
            return
        self.pending += data
        while self.cut():
            pass

    def cut(self):
        """Takes one whole packet off the pending bytes; False when none is whole."""
        if len(self.pending) < 4:
            return False
        size = 4
        if self.pending[0] in (codec.LONG_WRITE, codec.LONG_READ):
            size += self.pending[2] | (self.pending[3] << 8)
        if len(self.pending) < size:
            return False
        img, self.pending = bytes(self.pending[:size]), self.pending[size:]
        report("rx", codec.hexbytes(img))
        try:
            packet = codec.parse(img)
        except codec.LinkError as error:
            report("bad", error)
            self.pending.clear()
            return False
        self.handle(packet)
        return True

    def answer(self, img):
        os.write(self.fd, img + bytes([ANSWER_END]))

    def handle(self, packet):
        if packet.reg in self.args.silent_reg:
            return
        if packet.type == codec.SHORT_WRITE and packet.reg == REG_HCR_CTL:
            if packet.data[0] == HCR_DOWNLOAD:
                self.sequence, self.step = self.args.download, 0
            elif packet.data[0] == HCR_WRITE:
                self.sequence, self.step = self.args.write, 0
        elif packet.type == codec.LONG_WRITE and packet.reg == REG_FILE_TRANSFER:
            if packet.data[:8] != FILE_TRANSFER_HEADER or not packet.data.endswith(b"\0"):
                report("bad", "file transfer", codec.hexbytes(packet.data))
            report("url", packet.data[8:-1].decode("latin-1"))
        elif packet.type == codec.SHORT_READ and packet.reg == REG_DEVICE_STATUS:
            self.answer(codec.image(codec.SHORT_WRITE, packet.reg, b0=self.args.device_status[0],
                                    b1=self.args.device_status[1]))
        elif packet.type == codec.LONG_READ and packet.reg == REG_IP:
            self.ip_polls += 1
            zero = self.args.ip_zero_polls < 0 or self.ip_polls <= self.args.ip_zero_polls
            text = "0.0.0.0" if zero else self.args.ip
            self.answer(codec.image(codec.LONG_WRITE, packet.reg, text.encode() + b"\0"))
        elif packet.type == codec.SHORT_READ and packet.reg == REG_HCR_STATUS:
            sequence = self.sequence or [(0, 0)]
            b0, b1 = sequence[min(self.step, len(sequence) - 1)]
            self.step += 1
            self.answer(codec.image(codec.SHORT_WRITE, packet.reg, b0=b0, b1=b1))


class ResetLine:
    """The reset line's value file, a pipe that this process holds open both
    ways: a writer never waits for a reader and the pipe never ends. Each
    value written reaches the stand-in in turn, so a fall to '0' is reported
    however short the pulse and however long a loaded machine held this
    process up. Once the stand-in ends, a regular file with the last value
    takes the pipe's place, so that no later writer waits for a reader."""

    def __init__(self, root):
        self.path = make_gpio_line(root, RESET_GPIO, "out", "1")
        os.remove(self.path)
        os.mkfifo(self.path)
        self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK | os.O_CLOEXEC)
        self.low = False

    def on_readable(self):
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            return
        # sysfs takes a value up to its NUL or line end: a block padded with
        # NULs or an echo's line are one value each.
        for value in data.replace(b"\n", b"\0").split(b"\0"):
            if not value:
                continue
            low = value[:1] == b"0"
            if low and not self.low:
                report("reset")
            self.low = low

    def close(self):
        os.close(self.fd)
        with contextlib.suppress(OSError):
            os.remove(self.path)
            with open(self.path, "w") as value:
                value.write("0\n" if self.low else "1\n")


def build_tree(root, args):
    make_device_tree(root)
    uart_master, _ = open_device_pty(os.path.join(root, "dev", "ttyS2"), empty_reads=True)
    spi_master, _ = open_device_pty(os.path.join(root, "dev", "spidev1.0"), empty_reads=True)
    return BootLoader(uart_master, args), HostControl(spi_master, args), ResetLine(root)


def make_images(root, bsl_size):
    images = os.path.join(root, "opt", "halvaine", "images", "bc")
    os.makedirs(images, exist_ok=True)
    with open(os.path.join(images, "bsl.bcd"), "wb") as f:
        f.write(bytes(i & 0xFF for i in range(bsl_size)))
    open(os.path.join(images, "app.bcd"), "wb").close()


def serve(parts, child=None):
    boot, host, reset = parts
    # The reset line first: a reset and the keys after it, both waiting
    # for a stand-in that was held up, are reported in the order they came.
    sources = {reset.fd: reset, boot.fd: boot, host.fd: host}
    watch_input = child is None
    # The program's output comes through a pipe, so that the script's own
    # lines never glue onto an unfinished line of the program's.
    program_output = [child.stdout.fileno()] if child is not None else []
    while True:
        fds = list(sources) + ([sys.stdin] if watch_input else []) + program_output
        readable, _, _ = select.select(fds, [], [], POLL_SECONDS)
        for source in readable:
            if source is sys.stdin:
                line = sys.stdin.readline()
                if not line or line.strip() == "quit":
                    return 0
            elif source in program_output:
                data = os.read(source, 4096)
                Output.program(data)
                if not data:
                    program_output.clear()
            else:
                sources[source].on_readable()
        if boot.noisy:
            boot.make_noise()
        if child is not None and child.poll() is not None:
            for data in iter(lambda: os.read(child.stdout.fileno(), 4096), b""):
                Output.program(data)
            return child.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", help="the device tree (made when missing)")
    parser.add_argument("--image-out", help="file for the image the boot loader receives")
    parser.add_argument("--no-start", action="store_true", help="the receiver never sends 'C'")
    parser.add_argument("--noise", action="store_true",
                        help="no boot loader: the UART sends noise full of acknowledges")
    parser.add_argument("--noise-after", type=int, default=-1,
                        help="the same noise also runs once block N is taken")
    parser.add_argument("--nak", type=int, action="append", default=[],
                        help="answer the first arrival of this block with NAK")
    parser.add_argument("--refuse", type=int, action="append", default=[],
                        help="answer every arrival of this block with NAK")
    parser.add_argument("--silent", type=int, action="append", default=[],
                        help="leave the first arrival of this block unanswered")
    parser.add_argument("--device-status", type=lambda t: [int(x, 16) for x in t.split(":")],
                        default=[0x20, 0x00], help="Device Status bytes, e.g. 20:00")
    parser.add_argument("--ip", default="192.168.1.20")
    parser.add_argument("--ip-zero-polls", type=int, default=0,
                        help="IP polls answered 0.0.0.0 first (-1: all)")
    parser.add_argument("--download", type=status_list,
                        default=status_list("22:00,22:0a,22:32,21:20"),
                        help="HCR Status answers while downloading, e.g. 22:32,21:20")
    parser.add_argument("--write", type=status_list,
                        default=status_list("21:20,22:00,22:32,21:20"),
                        help="HCR Status answers while writing")
    parser.add_argument("--silent-reg", type=int, action="append", default=[],
                        help="never answer reads of this register")
    parser.add_argument("--bsl-size", type=int, default=300, help="boot-loader image size (--run)")
    parser.add_argument("--run", help="program to start on the tree")
    parser.add_argument("options", nargs="*", help="the program's options (after --)")
    args = parser.parse_args()

    temporary = None
    root = args.root
    if root is None:
        root = temporary = tempfile.mkdtemp(prefix="modvanesim-")
    parts = None
    try:
        parts = build_tree(root, args)
        report("ready", root)
        if not args.run:
            return serve(parts)
        make_images(root, args.bsl_size)
        env = dict(os.environ, DEVICE_ROOT=root)
        # modvane ends with the stand-in, even one killed outright.
        child = subprocess.Popen([args.run] + args.options, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, preexec_fn=ending_with_this_process())
        return serve(parts, child)
    finally:
        if parts is not None:
            parts[2].close()
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
