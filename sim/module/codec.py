"""The module link's byte format, written from the wire format alone.

A packet is type, register, then two data bytes (short types 0 and 1) or a
16-bit little-endian length and the data (long types 2 and 3). On the link
every 0xFF becomes 0x27 0x01, every 0x27 becomes 0x27 0x27, and one raw 0xFF
ends the packet.
"""

END = 0xFF
ESC = 0x27
ESC_END = 0x01

SHORT_WRITE, SHORT_READ, LONG_WRITE, LONG_READ, AR = 0, 1, 2, 3, 4
TYPE_LABELS = {0: "FW", 1: "FR", 2: "VW", 3: "VR", 4: "AR"}


class LinkError(ValueError):
    """Bytes that are no packet of the link."""


def stuff(data):
    out = bytearray()
    for b in data:
        if b == END:
            out += bytes([ESC, ESC_END])
        elif b == ESC:
            out += bytes([ESC, ESC])
        else:
            out.append(b)
    return bytes(out)


def unstuff(data):
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b == ESC:
            if i + 1 >= len(data) or data[i + 1] not in (ESC, ESC_END):
                raise LinkError("bad escape pair at byte %d" % i)
            out.append(ESC if data[i + 1] == ESC else END)
            i += 2
        else:
            out.append(b)
            i += 1
    return bytes(out)


def image(ptype, reg, data=b"", b0=0, b1=0):
    """The unstuffed image of a packet."""
    if ptype in (SHORT_WRITE, SHORT_READ):
        return bytes([ptype, reg, b0 & 0xFF, b1 & 0xFF])
    return bytes([ptype, reg, len(data) & 0xFF, (len(data) >> 8) & 0xFF]) + bytes(data)


def frame(img):
    """An image as it goes on the link."""
    return stuff(img) + bytes([END])


class Packet:
    def __init__(self, ptype, reg, data=b"", header=0):
        self.type = ptype
        self.reg = reg
        self.data = bytes(data)
        self.header = header

    def describe(self):
        label = TYPE_LABELS.get(self.type, "type %d" % self.type)
        if self.type in (SHORT_WRITE, SHORT_READ):
            return "%s reg %d [%s]" % (label, self.reg, hexbytes(self.data))
        text = self.data.split(b"\0", 1)[0]
        shown = text.decode("latin-1") if text and all(32 <= c < 127 for c in text) else hexbytes(self.data)
        return "%s reg %d l=%d %s" % (label, self.reg, len(self.data), shown)


def parse(img):
    """A packet from its unstuffed image; LinkError when it has no packet's shape."""
    if len(img) < 4:
        raise LinkError("%d bytes, fewer than 4" % len(img))
    ptype, reg = img[0] & 0x0F, img[1]
    header = (img[0] >> 4) & 0x07
    if ptype in (SHORT_WRITE, SHORT_READ):
        if len(img) != 4:
            raise LinkError("short packet of %d bytes" % len(img))
        return Packet(ptype, reg, img[2:4], header)
    if ptype in (LONG_WRITE, LONG_READ):
        length = img[2] | (img[3] << 8)
        if len(img) != length + 4:
            raise LinkError("length %d but %d data bytes" % (length, len(img) - 4))
        return Packet(ptype, reg, img[4:], header)
    raise LinkError("type %d" % ptype)


def hexbytes(data):
    return " ".join("%02x" % b for b in data)


class Splitter:
    """Cuts the link's byte stream at the end marks."""

    def __init__(self):
        self.buffer = bytearray()

    def feed(self, data):
        self.buffer += data
        packets = []
        while True:
            end = self.buffer.find(bytes([END]))
            if end < 0:
                return packets
            packets.append(bytes(self.buffer[:end]))
            del self.buffer[:end + 1]
