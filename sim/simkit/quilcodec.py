"""Quil bus frames as the stand-ins in sim/ write and read them, written from
the wire format and sharing nothing with the program's engine.

A frame is 0xF0, target address (3 bytes), source address (3 bytes), message
type, the body with 0xF0, 0xF1 and 0xF7 escaped as 0xF1 followed by the
byte's complement, a checksum and 0xF7. The checksum is the sum of every byte
before it (start byte and escapes included) plus their count, modulo 128.
"""

START, ESCAPE, END = 0xF0, 0xF1, 0xF7
SET, GET, ACK, EVENT, RENDER = 0, 1, 2, 5, 6
TYPE_NAMES = {SET: "set", GET: "get", ACK: "ack", EVENT: "event", RENDER: "render"}
HEADER_SIZE = 8  # start, target, source, type

# ACK kinds a peer sends.
ACK_PONG = 1  # answer to a ping, and to a GET asking for an ACK
ACK_SET_SEGMENT = 2  # a SET segment was received
ACK_EVENT = 6  # an EVENT was received
ACK_REFUSED = 9  # no such object

# Address bytes that make a target special: no acknowledgements there.
SPECIAL_KEYPADS = (0x7D, 0x79, 0x78, 0x70)
SPECIAL_CONTROLLERS = (0x7E, 0x7F, 0x7D)


class FrameError(ValueError):
    pass


def parse_address(text):
    """'controller:zone:keypad' in decimal."""
    parts = text.split(":")
    if len(parts) != 3 or not all(p.isdigit() and int(p) <= 255 for p in parts):
        raise ValueError("address must be three numbers 0-255 joined by ':': %r" % text)
    return tuple(int(p) for p in parts)


def address_text(address):
    return "%d:%d:%d" % tuple(address)


def is_special(address):
    return address[2] in SPECIAL_KEYPADS or address[0] in SPECIAL_CONTROLLERS


def parse_path(dotted):
    """'6.3.5' to a tuple of ids; '' is the empty path."""
    ids = tuple(int(x) for x in dotted.split(".")) if dotted else ()
    if len(ids) > 20 or any(not 0 <= i <= 255 for i in ids):
        raise ValueError("path must be at most 20 ids 0-255: %r" % dotted)
    return ids


def path_text(ids):
    return ".".join(str(i) for i in ids)


def u16(value):
    return bytes([value & 0xFF, (value >> 8) & 0xFF])


def path_bytes(ids):
    return bytes([len(ids)] + list(ids))


# ---- bodies -------------------------------------------------------------------

def set_body(destination, source, data, number=0, count=1):
    """One SET packet: the whole value when it fits one segment."""
    return (path_bytes(destination) + path_bytes(source) + u16(number) + u16(count) +
            u16(len(data)) + bytes(data))


def get_body(destination, source, requested=SET, argument=0):
    return path_bytes(destination) + path_bytes(source) + bytes([requested]) + u16(argument)


def event_body(destination, source, event_id, data1=0, data2=0, no_ack=0):
    return (path_bytes(destination) + path_bytes(source) + u16(event_id) + u16(data1) +
            u16(data2) + bytes([no_ack]))


def ack_body(kind):
    return bytes([kind])


# ---- frames -------------------------------------------------------------------

def escape(body):
    out = bytearray()
    for b in body:
        if b in (START, ESCAPE, END):
            out += bytes([ESCAPE, b ^ 0xFF])
        else:
            out.append(b)
    return bytes(out)


def encode(target, source, msg_type, body=b""):
    raw = bytes([START]) + bytes(target) + bytes(source) + bytes([msg_type]) + escape(body)
    checksum = (sum(raw) + len(raw)) & 0x7F
    return raw + bytes([checksum, END])


class Frame:
    """A decoded frame: addresses, type and the unescaped body."""

    def __init__(self, target, source, msg_type, body):
        self.target, self.source, self.type, self.body = target, source, msg_type, body

    def fields(self):
        """The body's fields by message type; FrameError when it is short."""
        reader = _Reader(self.body)
        if self.type == ACK:
            return {"kind": reader.byte()}
        if self.type not in (SET, GET, EVENT):
            return {}
        fields = {"destination": reader.path(), "source": reader.path()}
        if self.type == SET:
            fields.update(number=reader.word(), count=reader.word())
            fields["data"] = reader.take(reader.word())
        elif self.type == GET:
            fields.update(requested=reader.byte(), argument=reader.word())
        else:
            fields.update(id=reader.word(), data1=reader.word(), data2=reader.word(),
                          no_ack=reader.byte())
        return fields

    def describe(self):
        """One line: type, target <- source, and the body's fields."""
        head = "%-6s %s <- %s" % (TYPE_NAMES.get(self.type, "type%d" % self.type),
                                  address_text(self.target), address_text(self.source))
        try:
            f = self.fields()
        except FrameError as error:
            return "%s  %s (%s)" % (head, self.body.hex(" "), error)
        if self.type == ACK:
            return "%s  kind %d" % (head, f["kind"])
        if self.type == SET:
            return "%s  %s <- %s  packet %d/%d  %s" % (
                head, path_text(f["destination"]), path_text(f["source"]), f["number"],
                f["count"], _data_text(f["data"]))
        if self.type == GET:
            return "%s  %s for %s  type %d arg %d" % (
                head, path_text(f["destination"]), path_text(f["source"]), f["requested"],
                f["argument"])
        if self.type == EVENT:
            return "%s  %s <- %s  event %d (%d, %d)%s" % (
                head, path_text(f["destination"]), path_text(f["source"]), f["id"], f["data1"],
                f["data2"], "  no ack" if f["no_ack"] == 1 else "")
        return "%s  %s" % (head, self.body.hex(" "))


def decode(wire):
    """A whole frame from 0xF0 through 0xF7 to a Frame; FrameError when the
    frame is short, its checksum is wrong or an escape is broken."""
    if len(wire) < HEADER_SIZE + 2 or wire[0] != START or wire[-1] != END:
        raise FrameError("not a whole frame")
    checked = wire[:-2]
    if (sum(checked) + len(checked)) & 0x7F != wire[-2]:
        raise FrameError("checksum")
    body = bytearray()
    i = HEADER_SIZE
    while i < len(checked):
        b = checked[i]
        if b == ESCAPE:
            i += 1
            if i == len(checked):
                raise FrameError("escape at the end")
            b = checked[i] ^ 0xFF
        body.append(b)
        i += 1
    return Frame(tuple(wire[1:4]), tuple(wire[4:7]), wire[7], bytes(body))


class FrameSplitter:
    """Cuts a byte stream into frames from 0xF0 through 0xF7; a frame longer
    than the limit is dropped, and the next 0xF0 starts again."""

    def __init__(self, limit=4096):
        self.buffer = bytearray()
        self.limit = limit

    def feed(self, data):
        frames = []
        for b in data:
            if b == START:
                self.buffer = bytearray([b])
            elif self.buffer:
                self.buffer.append(b)
                if b == END:
                    frames.append(bytes(self.buffer))
                    self.buffer = bytearray()
                elif len(self.buffer) > self.limit:
                    self.buffer = bytearray()
        return frames


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise FrameError("body ends early")
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def byte(self):
        return self.take(1)[0]

    def word(self):
        low, high = self.take(2)
        return low | high << 8

    def path(self):
        count = self.byte()
        if count > 20:
            raise FrameError("path of %d ids" % count)
        return tuple(self.take(count))


def _data_text(data):
    printable = all(32 <= b < 127 for b in data.rstrip(b"\0"))
    text = data.hex(" ")
    if data and printable and data.rstrip(b"\0"):
        text += '  "%s"' % data.rstrip(b"\0").decode("ascii")
    return text
