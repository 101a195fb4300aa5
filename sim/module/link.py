"""The module's packets on their way to the host, and what a test makes the
link do to them: the answer to one read or DRC key lost, or held back a while.

A held answer goes out at its time. What the module sends meanwhile waits
behind it, as the link keeps its order, unless the hold lets later packets
overtake it. Whatever is on its way stays so through a power-up of the
module: only a connection that ends takes it with it.
"""
import collections

from . import codec

LOSE, HOLD = "lose", "hold"
READ, KEY = "read", "key"
# The register of the DRC keys.
REG_DRC_CMD = 72
# The longest packet shown whole in the log.
SHOWN_BYTES = 64


def shown(data):
    """Wire bytes as a log line shows them."""
    if len(data) <= SHOWN_BYTES:
        return codec.hexbytes(data)
    return "%s ... (%d bytes)" % (codec.hexbytes(data[:16]), len(data))


class Fault:
    """What happens to the answer of the next read of a register, or of the
    next DRC key of a code: lost, or held for seconds (overtaken by what
    follows, where reorder says so)."""

    def __init__(self, action, kind, number, seconds=0.0, reorder=False):
        self.action = action
        self.kind = kind
        self.number = number
        self.seconds = seconds
        self.reorder = reorder
        self.sent = 0  # packets of the answer so far

    def meets(self, packet):
        if self.kind == READ:
            return packet.type in (codec.SHORT_READ, codec.LONG_READ) and packet.reg == self.number
        return packet.type == codec.SHORT_WRITE and packet.reg == REG_DRC_CMD \
            and packet.data[:1] == bytes([self.number])

    def answer_text(self):
        if self.kind == READ:
            return "answer to read of reg %d" % self.number
        return "answer to key %02x" % self.number

    def text(self):
        if self.action == LOSE:
            return "lose the %s" % self.answer_text()
        return "hold the %s %g s%s" % (self.answer_text(), self.seconds,
                                       ", overtaken" if self.reorder else "")


# A packet on its way: its wire bytes, what it is, when it goes out (None:
# as soon as nothing held is ahead of it), when it was sent, and why it waits.
Carried = collections.namedtuple("Carried", "data what due sent why")


class Link:
    """The module's side of the link. The core hands it every packet it
    sends (send), within answering() while it answers a host packet; tick
    delivers what is due, due_in says when that is."""

    def __init__(self, clock, note, transmit):
        self.clock = clock
        self.note = note
        self.transmit = transmit  # a function that puts bytes on the wire
        self.armed = []  # Faults not yet met, in the order armed
        self.fault = None  # the fault met by the packet being answered now
        self.in_order = collections.deque()  # Carried packets, in the link's order
        self.overtaken = []  # held packets that later ones overtake

    def arm(self, fault):
        self.armed.append(fault)

    def faults(self):
        """What is armed and what is on its way, one text each."""
        now = self.clock()
        return (["armed: %s" % fault.text() for fault in self.armed] +
                ["on its way%s: %s" % ("" if item.due is None else " for %.2f s more"
                                       % max(0.0, item.due - now), item.what)
                 for item in list(self.in_order) + self.overtaken])

    def answering(self, packet):
        """The module is about to answer the packet: the first armed fault it
        meets takes what the module sends until answered() (None without)."""
        self.fault = next((fault for fault in self.armed if fault.meets(packet)), None)
        if self.fault is not None:
            self.armed.remove(self.fault)

    def answered(self):
        fault, self.fault = self.fault, None
        if fault is not None and fault.sent == 0:
            self.note("%s %s: the module sent nothing" % (
                fault.answer_text(), "lost" if fault.action == LOSE else "held"))

    def send(self, data, what):
        fault = self.fault
        if fault is not None and fault.action == LOSE:
            fault.sent += 1
            self.note("%s lost on the link: %s | %s" % (fault.answer_text(), shown(data), what))
            return
        now = self.clock()
        if fault is not None:
            fault.sent += 1
            item = Carried(data, what, now + fault.seconds, now, "held")
            (self.overtaken if fault.reorder else self.in_order).append(item)
            self.note("%s held on the link for %g s%s: %s | %s" % (
                fault.answer_text(), fault.seconds, ", later packets overtake it"
                if fault.reorder else "", shown(data), what))
            return
        if self.in_order:
            self.in_order.append(Carried(data, what, None, now, "waited behind a held answer"))
            self.note("waits on the link behind a held answer: %s | %s" % (shown(data), what))
            return
        self.deliver(data, what)

    def deliver(self, data, what, item=None):
        late = "" if item is None else " (%s %.2f s on the link)" % (item.why,
                                                                 self.clock() - item.sent)
        self.note("TX %s | %s%s" % (shown(data), what, late))
        self.transmit(data)

    def due_in(self):
        """Seconds until a held packet is due (0 when one is), or None while
        nothing is held."""
        dues = [item.due for item in self.overtaken]
        if self.in_order and self.in_order[0].due is not None:
            dues.append(self.in_order[0].due)
        return max(0.0, min(dues) - self.clock()) if dues else None

    def tick(self):
        """Delivers what is due: held packets whose time has come, and what
        waited behind them."""
        now = self.clock()
        for item in [item for item in self.overtaken if item.due <= now]:
            self.overtaken.remove(item)
            self.deliver(item.data, item.what, item)
        while self.in_order and (self.in_order[0].due is None or self.in_order[0].due <= now):
            item = self.in_order.popleft()
            self.deliver(item.data, item.what, item)

    def drop(self):
        """The connection has ended: what was on its way is gone."""
        count = len(self.in_order) + len(self.overtaken)
        if count:
            self.note("%d packets on their way lost with the connection" % count)
        self.in_order.clear()
        self.overtaken = []
