"""Display messages as a keypad reads them: the data of a SET that puts
something on a keypad's display, decoded into its items.

Written from the message format and sharing nothing with the program's
encoder. The current form starts with 0x60 and holds one or more items, each
a run of elements (a tag byte, (id << 2) | width code, and the value); the
legacy forms (first byte below 0x60) hold one item in fixed places.
"""

TLV_START = 0x60
KIND_MASK = 0xF0
LEGACY_INSTANCE_MASK = 0x0F
FRAME_END = 0xF7  # the bus frame's end byte never starts an item

# Element ids of an item.
SCREEN, FIELD, LINE, ITEM, INSTANCE, BYTE_VALUE, ATTRIBUTES, TEXT, WORD_VALUE = range(9)
NUMBER_NAMES = {SCREEN: "screen", FIELD: "field", LINE: "line", ITEM: "item",
                INSTANCE: "instance", BYTE_VALUE: "byte", WORD_VALUE: "word"}
ATTRIBUTE_BITS = 36
ATTRIBUTE_BYTES = 5
# Value width by the tag's low two bits; 0 means a length byte follows.
CODE_WIDTHS = {1: 1, 2: 2, 3: 4}
LEGACY_WORD_FLAG = 0x80
LEGACY_FIELD_MASK = 0x7F
LEGACY_WORD_VALUE = 200
LEGACY_ROW_KIND = 0x50


class DisplayError(ValueError):
    pass


class DisplayItem:
    """One item: its numbers by name, the attribute bits set and the text
    (None when the item carries none)."""

    def __init__(self):
        self.numbers = {}
        self.attributes = set()
        self.text = None

    def get(self, name, default=None):
        return self.numbers.get(name, default)

    def __repr__(self):
        return "DisplayItem(%r, %r, %r)" % (self.numbers, sorted(self.attributes), self.text)


def attribute_set(data):
    """The bits set in attribute bytes, most significant bit first."""
    return {n for n in range(min(len(data) * 8, ATTRIBUTE_BITS))
            if data[n // 8] & (0x80 >> (n % 8))}


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def left(self):
        return len(self.data) - self.at

    def take(self, count):
        if count > self.left():
            raise DisplayError("message ends inside an element")
        out = self.data[self.at:self.at + count]
        self.at += count
        return out

    def byte(self):
        return self.take(1)[0]

    def number(self, width):
        return int.from_bytes(self.take(width), "little")

    def zero_terminated(self):
        end = self.data.find(b"\0", self.at)
        text = self.data[self.at:] if end < 0 else self.data[self.at:end]
        self.at = len(self.data) if end < 0 else end + 1
        return text


def _text(raw):
    return bytes(raw).decode("latin-1")


def _read_tlv_item(reader):
    """Elements up to and including the text, or to the end of the data."""
    item = DisplayItem()
    while reader.left():
        tag = reader.byte()
        if not reader.left():
            raise DisplayError("a tag ends the message")
        element, code = tag >> 2, tag & 3
        value = reader.take(reader.byte() if code == 0 else CODE_WIDTHS[code])
        if element == ATTRIBUTES:
            if len(value) > ATTRIBUTE_BITS:
                raise DisplayError("%d attribute bytes" % len(value))
            item.attributes = attribute_set(value[:ATTRIBUTE_BYTES])
        elif element == TEXT:
            item.text = _text(value)
            return item
        elif element in NUMBER_NAMES:
            item.numbers[NUMBER_NAMES[element]] = int.from_bytes(value, "little")
        # Elements of unknown ids are skipped with their value.
    return item


def _decode_legacy(kind, first, reader):
    item = DisplayItem()
    if kind in (0x10, 0x20, LEGACY_ROW_KIND):
        item.numbers["instance"] = first & LEGACY_INSTANCE_MASK
    if kind in (0x20, 0x40, LEGACY_ROW_KIND):
        field = reader.byte()
        if kind != LEGACY_ROW_KIND:
            item.numbers["word"] = LEGACY_WORD_VALUE if field & LEGACY_WORD_FLAG else 0
        item.numbers["field"] = field & LEGACY_FIELD_MASK
        item.numbers["screen"] = reader.byte()
    else:
        item.numbers["word"] = reader.number(2)
    if kind == LEGACY_ROW_KIND:
        item.numbers["line"] = reader.number(4)
        item.numbers["item"] = reader.number(2)
        if item.numbers["field"] == 1:
            item.attributes.add(0)
    item.text = _text(reader.zero_terminated())
    return [item]


def decode(data):
    """The items of one display message; DisplayError when it is malformed."""
    if not data:
        raise DisplayError("empty message")
    reader = _Reader(bytes(data))
    first = reader.byte()
    kind = 0 if first < 0x10 else first & KIND_MASK
    if kind == TLV_START:
        items = []
        while reader.left() and reader.data[reader.at] != FRAME_END:
            items.append(_read_tlv_item(reader))
        return items
    if kind in (0, 0x10, 0x20, 0x40, LEGACY_ROW_KIND):
        return _decode_legacy(kind, first, reader)
    raise DisplayError("unknown message kind 0x%02x" % first)
