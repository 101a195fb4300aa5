"""The SPI side of a simulated streaming module, for spirel to drive.

A pseudo-terminal stands in for the module's spidev device: its far end is
linked as dev/spidev1.<i> in a device tree (DEVICE_ROOT) and set raw, so
that spirel's read (non-blocking) finds nothing (EAGAIN) while the module
has nothing to send, which spirel takes for the idle byte 0xFF. When the
stand-in ends, the terminal hangs up and a read gives no byte at all: to
spirel a device that has ended, lost as one whose read fails. Module 0 has
a request line, the value file sys/class/gpio/gpio102/value of the same
tree: '1' while the module holds a message. The request word 01 00 00 00 is
answered with the next message, and so is a register read; a read that
finds nothing to send waits for the next message, which goes out as it
comes for as long as spirel waits for the answer (5 s). Modules without a
request line push their messages as they come.

The front end knows only the framing. What the module says is up to its
core, an object with:
  receive(packet)  called with every host packet (bytes, 0xFF end mark
                   included when it came with one);
  outbox           a collections.deque of messages (bytes, each ending with
                   0xFF) that the front end sends in order.

Test switches: silent (never answer), hold (keep the request line high;
with nothing queued a request is answered with a device-status report),
parked (keep every message queued, the request line low and reads
unanswered, until released).
Every packet received and every message sent is reported to the on_event
callback: ("rx", index, bytes), ("tx", index, bytes), ("init", index, b"").
"""
import os
import time

from simkit.devtree import make_gpio_line, open_device_pty

REQUEST_WORD = bytes([0x01, 0x00, 0x00, 0x00])
INIT_WORD = bytes([0x00, 0x49, 0x00, 0x05])
END_MARK = 0xFF
READ_TYPES = (1, 3)  # short read, long read
REQUEST_GPIO = 102
# Sent in hold mode when a request finds nothing queued: short write of
# register 17 (device status) with 00 00.
FILLER_MESSAGE = bytes([0x00, 0x11, 0x00, 0x00, END_MARK])
# How long spirel reads the device for the answer to a read, before it
# watches the request line again.
READ_ANSWER_SECONDS = 5.0


class SpiFrontEnd:
    def __init__(self, root, index, core, on_event):
        self.index = index
        self.core = core
        self.on_event = on_event
        self.silent = False
        self.hold = False
        self.parked = False
        # Until this clock value spirel awaits the answer to a read that
        # found nothing to send; None while it awaits none.
        self.read_awaited_until = None
        self.pending = bytearray()  # host bytes of a packet not yet complete
        self.master, self.slave = open_device_pty(os.path.join(root, "dev", "spidev1.%d" % index))
        os.set_blocking(self.master, False)
        self.out = bytearray()  # message bytes the device has not taken yet
        self.line_file = None
        if index == 0:
            self.line_file = make_gpio_line(root, REQUEST_GPIO, "in", "0")
        self.level = None
        self.update_line()

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def fileno(self):
        return self.master

    def wants_write(self):
        return bool(self.out)

    # -- request line -------------------------------------------------------
    def update_line(self):
        if self.line_file is None:
            return
        holds_message = self.hold or self.core.outbox
        level = b"1\n" if holds_message and not self.parked else b"0\n"
        if level != self.level:
            # Rewritten in place: a reader never sees an empty file.
            fd = os.open(self.line_file, os.O_WRONLY)
            os.pwrite(fd, level, 0)
            os.close(fd)
            self.level = level

    # -- host to module -----------------------------------------------------
    def on_readable(self):
        try:
            data = os.read(self.master, 4096)
        except (BlockingIOError, OSError):
            return
        for b in data:
            self.pending.append(b)
            # The two fixed words come without an end mark; a packet of the
            # host ends with one.
            if b == END_MARK or bytes(self.pending) in (REQUEST_WORD, INIT_WORD):
                packet = bytes(self.pending)
                self.pending.clear()
                self.on_packet(packet)
        self.service()

    def on_packet(self, packet):
        self.on_event("rx", self.index, packet)
        if packet == REQUEST_WORD:
            # spirel asks for messages again: it awaits no read's answer.
            self.read_awaited_until = None
            if self.answers():
                self.send_next(answer_request=True)
            return
        if packet == INIT_WORD:
            self.on_event("init", self.index, b"")
        if packet == bytes([END_MARK]):
            return  # the end mark of a fixed word the host sent as a packet
        self.core.receive(packet)
        # spirel does not watch the request line while a read is
        # outstanding but reads the device: the answer goes out at once, or
        # as soon as the module sends it.
        if packet[0] in READ_TYPES and self.answers():
            if self.core.outbox:
                self.send_next()
            else:
                self.read_awaited_until = time.monotonic() + READ_ANSWER_SECONDS

    # -- module to host -----------------------------------------------------
    def answers(self):
        return not (self.silent or self.parked)

    def awaits_read(self):
        return self.read_awaited_until is not None and time.monotonic() < self.read_awaited_until

    def send_next(self, answer_request=False):
        if self.core.outbox:
            message = self.core.outbox.popleft()
        elif answer_request and self.hold:
            message = FILLER_MESSAGE
        else:
            return
        self.read_awaited_until = None
        # The line drops before the message goes out, so the host never
        # asks again for a message that has already been sent.
        self.update_line()
        self.out += message
        self.on_event("tx", self.index, message)
        self.flush()

    def service(self):
        """Called after every event: pushes messages of a module without a
        request line, and the answer to a read spirel awaits, and keeps the
        line in step with the queue."""
        if self.line_file is None and self.answers():
            while self.core.outbox:
                self.send_next()
        elif self.awaits_read() and self.answers() and self.core.outbox:
            self.send_next()
        self.update_line()
        self.flush()

    def flush(self):
        while self.out:
            try:
                n = os.write(self.master, self.out)
            except BlockingIOError:
                return
            del self.out[:n]
