"""The simulated module itself, independent of how its link bytes travel.

A front end hands every byte it gets from the host to ModuleCore.receive and
sets ModuleCore.transmit (bytes to the host) and ModuleCore.close_link (drop
the host's connection); it calls ModuleCore.tick at least as soon as
ModuleCore.due_in says, for what the module reports as time passes. A front
end whose link carries the board's power-up (spirel's init word) calls
ModuleCore.power_up as the word comes, before it hands the word on.
"""
import json
import os
import sys
import time
from xml.sax.saxutils import escape

from . import codec
from .link import Link
from .menu import ROW_PLAY_TIME, Menu, Navigator
from .services import Services

REG_READ_ALL = 0
REG_DEVICE_STATUS = 17
REG_IMAGE_VERSION, REG_BSL_VERSION, REG_CNE_VERSION = 37, 38, 39
REG_DRC = 71
REG_DRC_CMD = 72
REG_DRC_LINES = 73
REG_DEVICE_NAME = 88
REG_NETWORK_STATUS = 50
REG_ACTIVE_IP_PROFILE = 53
REG_HOST_CMD = 64
REG_CURR_STREAM_TITLE, REG_CURR_STREAM_URL, REG_CURR_STREAM_MIME_TYPE = 75, 76, 77
REG_PLAY_STREAM_TITLE, REG_PLAY_STREAM_URL, REG_PLAY_MIME_TYPE = 78, 79, 80
REG_STREAM_FILE_TYPE = 81
REG_WIFI_SITE_SURVEY = 104
REG_WIFI_SITE_SURVEY_RESULTS = 105
REG_WIFI_CNXN_STATUS = 106
REG_AIRPLAY_STREAM_STATUS = 227
REG_ACP_SESSION = 229

# Register 106's second byte: the access point has a client, or not.
WIFI_CONNECTED, WIFI_DISCONNECTED = 0x40, 0x50
KEY_AP_START, KEY_AP_STOP = 0x9D, 0x9F
# The AirPlay keys and the stream status the module reports for each.
AIRPLAY_STATUS = {0xDE: 1, 0xDF: 0, 0xE1: 4, 0xE2: 5}
# Host Cmd [target][type][length][value]: the AirPlay sender's volume level.
HOST_APPLE, HOST_VOLUME_LEVEL = 3, 3
# The module sends a site survey in parts of this many bytes.
SURVEY_PART = 120

# Device Status byte 0: the module has started, or is still starting after a
# power-up.
STATUS_STARTED, STATUS_STARTING = 0x21, 0x00

# The register values the module starts with.
DEFAULT_REGISTERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "registers.json")


# The menu the module browses unless another file is given.
DEFAULT_MENU = os.path.join(os.path.dirname(os.path.abspath(__file__)), "menu.json")

# The module sends DRC views in parts of this many data bytes.
DRC_PART = 256


def browse_view(title, scrid, cbid, lines):
    items = "".join('<text id="line%d"%s>%s</text><text id="uID%d">%d</text>'
                    % (i, ' flag="s"' if i == 0 else "", line, i, i + 1)
                    for i, line in enumerate(lines))
    return ('<view id="browse"><text id="title">%s</text><text id="scrid">%d</text>'
            '<text id="cbid">%d</text>%s</view>' % (title, scrid, cbid, items))


VIEWS = {
    "home": browse_view("Home", 89, 0, ["Internet Radio", "Pandora", "SiriusXM", "TuneIn",
                                        "Media Server", "USB", "Party Mode"]),
    "radio": browse_view("Internet Radio", 102, 3, ["Local Stations", "Genres", "Search"]),
    "status": ('<view id="status"><icon id="play">empty</icon><icon id="shuffle"></icon>'
               '<icon id="repeat"></icon></view>'),
}

# Packets a faulty module might send, and what they break.
FAULTS = {
    "unknown-register": codec.frame(codec.image(codec.SHORT_WRITE, 9, b0=1, b1=2)),
    "wrong-access": codec.frame(codec.image(codec.SHORT_WRITE, REG_DRC_LINES, b0=0, b1=8)),
    "type4": codec.frame(bytes([codec.AR, REG_DEVICE_STATUS, 0, 0])),
    "short-packet": bytes([codec.SHORT_WRITE, REG_DEVICE_STATUS, codec.END]),
    "length-mismatch": codec.frame(bytes([codec.LONG_WRITE, REG_DEVICE_NAME, 5, 0]) + b"ab"),
    "bad-escape": bytes([codec.SHORT_WRITE, REG_DEVICE_STATUS, codec.ESC, 0x02, 0x00, codec.END]),
    # Longer than the host's input bound; the end mark lets the next packet through.
    "overlong": b"A" * 82000 + bytes([codec.END]),
}
# Half a packet, then the connection goes.
EARLY_CLOSE = "early-close"


def load_registers(path):
    """The register store and the site survey of a data file: "short" maps a
    register to two hex bytes, "long" to a text, "site_survey" lists access
    points (ssid, quality, security words, channel, rssi; "hidden" ones are
    only found by a survey that names them)."""
    with open(path) as data:
        document = json.load(data)
    store = {int(reg): bytes(int(word, 16) for word in value.split())
             for reg, value in document.get("short", {}).items()}
    store.update({int(reg): value.encode("latin-1") for reg, value in document.get("long", {}).items()})
    return store, list(document.get("site_survey", []))


def is_status_read(packet):
    """Whether the host reads the Device Status: alone, or by Read All."""
    return packet.reg in (REG_READ_ALL, REG_DEVICE_STATUS) and \
        packet.type in (codec.SHORT_READ, codec.LONG_READ)


def survey_xml(access_points):
    items = []
    for point in access_points:
        security = "".join("<security>%s</security>" % escape(word) for word in point.get("security", []))
        items.append("<bss><ssid>%s</ssid><quality>%d</quality><security_list>%s</security_list>"
                     "<channel>%d</channel><rssi>%d</rssi><ibss>0</ibss></bss>"
                     % (escape(point["ssid"]), point.get("quality", 0), security,
                        point.get("channel", 0), point.get("rssi", 0)))
    return "<bss_list>%s</bss_list>" % "".join(items)


class PowerUpStart:
    """How long the module takes to start after a power-up, and whether it
    is starting now. By default it has started before the host can ask, and
    a power-up changes nothing; given a time, or never, a power-up starts it
    afresh and it says it has started only once that time has passed."""

    AT_ONCE = 0.0
    NEVER = None

    def __init__(self, clock):
        self.clock = clock
        self.delay = self.AT_ONCE
        self.starting = False
        self.first_word = False  # the packet that comes with the power-up is next
        self.due = None  # the clock value it starts at; None when never

    def begin(self):
        """A power-up: whether the module now takes time to start."""
        if self.delay == self.AT_ONCE:
            return False
        self.starting = True
        self.first_word = True
        self.due = None if self.delay is self.NEVER else self.clock() + self.delay
        return True

    def answers(self, packet):
        """Whether the module answers the packet now: it has started, the
        packet reads its Device Status, or it is the power-up's own word
        (the first packet after it)."""
        first, self.first_word = self.first_word, False
        return not self.starting or first or is_status_read(packet)

    def due_in(self):
        """Seconds until the module starts (0 when due), or None when it is
        not starting or never will."""
        if not self.starting or self.due is None:
            return None
        return max(0.0, self.due - self.clock())

    def is_due(self):
        return self.due_in() == 0

    def end(self):
        self.starting = False
        self.due = None

    def text(self):
        return "never" if self.delay is self.NEVER else "in %g s" % self.delay


class ModuleCore:
    def __init__(self, out=None, menu=None, clock=time.monotonic):
        self.out = out or sys.stdout
        self.clock = clock
        self.store, self.site_survey = load_registers(DEFAULT_REGISTERS)
        # Values a short read answers before the stored one, in order.
        self.sequences = {}
        self.views = dict(VIEWS)
        self.log = []
        self.splitter = codec.Splitter()
        self.services = Services(self.note)
        self.navigator = Navigator(menu or Menu.load(DEFAULT_MENU), self.note)
        self.navigator.stream_started = self.report_current_stream
        self.navigator.stream_type_started = self.report_stream_type
        self.navigator.clock = clock
        # Until this clock value the module answers nothing.
        self.silent_until = 0.0
        self.start = PowerUpStart(clock)
        # Whether each volume level the host sets is reported back, as the
        # AirPlay sender confirms it.
        self.follow_volume = False
        self.transmit = lambda data: None
        self.close_link = lambda: None
        # What the module sends reaches the host through the link, which a
        # test may make lose or hold an answer.
        self.link = Link(clock, self.note, lambda data: self.transmit(data))

    # -- the host's side -------------------------------------------------
    def connected(self):
        self.splitter = codec.Splitter()
        self.note("link up")
        self.link.drop()

    def disconnected(self):
        self.note("link down")
        self.link.drop()

    def receive(self, data):
        for stuffed in self.splitter.feed(data):
            wire = stuffed + bytes([codec.END])
            try:
                packet = codec.parse(codec.unstuff(stuffed))
            except codec.LinkError as error:
                self.note("RX %s | invalid: %s" % (codec.hexbytes(wire), error))
                continue
            self.note("RX %s | %s" % (codec.hexbytes(wire), packet.describe()))
            if self.is_silent():
                self.note("silent, not answered")
                continue
            if not self.start.answers(packet):
                self.note("starting, not answered")
                continue
            self.link.answering(packet)
            try:
                self.handle(packet)
            finally:
                self.link.answered()

    def is_silent(self):
        return self.clock() < self.silent_until

    def due_in(self):
        """Seconds until the module has something to report of its own, or
        a held packet is due on the link (ModuleCore.tick sends either), or
        None while there is nothing."""
        times = [due for due in (self.start.due_in(), self.navigator.play_time_due_in(),
                                 self.link.due_in())
                 if due is not None]
        return min(times) if times else None

    def tick(self):
        """Delivers the held packets that are due, then sends what the
        module reports as time passes: that it has started, and the play time
        of a row that has played long enough. A silent module sends
        nothing."""
        self.link.tick()
        if self.start.is_due():
            self.started()
        views = self.navigator.play_time_views()
        if not views:
            return
        if self.is_silent():
            self.note("silent, play time not reported")
            return
        self.note("%s has played %d s" % (self.navigator.playing_text(), ROW_PLAY_TIME))
        self.send_views(views)

    def power_up(self):
        """The board powers the module up; the next packet is the one that
        comes with the power-up (spirel's init word). A module set to take
        time to start starts afresh: its home list shows and nothing plays;
        until it has started its Device Status reads STATUS_STARTING and it
        answers nothing but reads of that, and the power-up's own packet.
        Whether it starts afresh: what it had not sent yet is then lost
        (what is on its way on the link is not)."""
        if not self.start.begin():
            return False
        self.navigator.restart()
        self.store[REG_DEVICE_STATUS] = bytes([STATUS_STARTING, 0])
        self.note("powered up: starting, started %s" % self.start.text())
        return True

    def started(self):
        """The module has started: it says so unasked, as its Device Status,
        and answers again."""
        self.start.end()
        self.store[REG_DEVICE_STATUS] = bytes([STATUS_STARTED, 0])
        self.note("started")
        self.send_short(REG_DEVICE_STATUS)

    def set_start_delay(self, delay):
        """How long each power-up from now on takes to start: seconds,
        PowerUpStart.AT_ONCE or PowerUpStart.NEVER. At once also ends a start
        under way."""
        self.start.delay = delay
        if delay == PowerUpStart.AT_ONCE and self.start.starting:
            self.started()

    def handle(self, packet):
        if packet.reg == REG_READ_ALL and packet.type in (codec.SHORT_READ, codec.LONG_READ):
            self.read_all()
        elif packet.type == codec.SHORT_WRITE:
            self.store[packet.reg] = packet.data
            if packet.reg == REG_DRC_CMD:
                self.key(packet.data[0])
            elif packet.reg == REG_DRC_LINES:
                self.send_views(self.navigator.set_lines(packet.data[1]))
            elif packet.reg == REG_PLAY_MIME_TYPE:
                # The stream's title and URL came first; its type starts it.
                title, url = (self.store.get(reg, b"").decode("latin-1")
                              for reg in (REG_PLAY_STREAM_TITLE, REG_PLAY_STREAM_URL))
                self.send_views(self.navigator.play_stream(title, url, packet.data[0]))
            elif packet.reg == REG_ACP_SESSION:
                # The module reports the session it was told to start.
                self.send_short(REG_ACP_SESSION)
        elif packet.type == codec.LONG_WRITE:
            self.store[packet.reg] = packet.data
            if packet.reg == REG_WIFI_SITE_SURVEY:
                self.survey(packet.data.split(b"\0", 1)[0].decode("latin-1"))
            if packet.reg == REG_HOST_CMD:
                self.host_cmd(packet.data)
            for reg, answer in self.services.answer(packet.reg, packet.data):
                self.send_packet(codec.LONG_WRITE, reg, answer)
        elif packet.type == codec.SHORT_READ:
            pending = self.sequences.get(packet.reg)
            if pending:
                self.store[packet.reg] = pending.pop(0)
            self.send_short(packet.reg)
        elif packet.type == codec.LONG_READ:
            if packet.reg == REG_DRC:
                self.send_views(self.navigator.current_view())
            else:
                self.send_packet(codec.LONG_WRITE, packet.reg, self.store.get(packet.reg, b""))

    def read_all(self):
        """Read All: the device status and the three version texts."""
        status = self.short_value(REG_DEVICE_STATUS)
        self.send_packet(codec.SHORT_WRITE, REG_DEVICE_STATUS, b0=status[0], b1=status[1])
        for reg in (REG_IMAGE_VERSION, REG_BSL_VERSION, REG_CNE_VERSION):
            self.send_packet(codec.LONG_WRITE, reg, self.store[reg])

    def set_register(self, reg, value):
        """Changes a stored value without telling the host, as the module's
        own state changes before the host asks."""
        self.store[reg] = bytes(value)

    def set_sequence(self, reg, values):
        """The next short reads of the register answer these values in turn;
        the last one stays."""
        self.sequences[reg] = [bytes(value) for value in values]

    def short_value(self, reg):
        """The two bytes a short read answers: the stored value cut or
        padded with zeros to two bytes (a "set" may store any length)."""
        return (self.store.get(reg, b"") + b"\0\0")[:2]

    def send_short(self, reg):
        value = self.short_value(reg)
        self.send_packet(codec.SHORT_WRITE, reg, b0=value[0], b1=value[1])

    def key(self, code):
        if self.navigator.busy:
            self.note("busy, key 0x%02x ignored" % code)
            return
        self.send_views(self.navigator.key(code))
        if code in (KEY_AP_START, KEY_AP_STOP):
            # The access point's state arrives as a Wi-Fi connection report.
            self.store[REG_WIFI_CNXN_STATUS] = bytes(
                [0, WIFI_CONNECTED if code == KEY_AP_START else WIFI_DISCONNECTED])
            self.send_short(REG_WIFI_CNXN_STATUS)
        elif code in AIRPLAY_STATUS:
            self.store[REG_AIRPLAY_STREAM_STATUS] = bytes([AIRPLAY_STATUS[code], 0])
            self.send_short(REG_AIRPLAY_STREAM_STATUS)

    def host_cmd(self, data):
        if (self.follow_volume and len(data) >= 4 and data[0] == HOST_APPLE
                and data[1] == HOST_VOLUME_LEVEL):
            self.report_volume(data[3])

    def report_volume(self, level):
        """The AirPlay sender's volume changed: Host Cmd with its level (0 the
        loudest, 239 silent, 255 muted)."""
        self.send_packet(codec.LONG_WRITE, REG_HOST_CMD, bytes([HOST_APPLE, HOST_VOLUME_LEVEL, 1, level]))

    def report_stream_type(self, stream_type):
        """A stream of that file type starts: register 81 [type][subtype]."""
        self.store[REG_STREAM_FILE_TYPE] = bytes([stream_type, 0])
        self.send_short(REG_STREAM_FILE_TYPE)

    def start_other_stream(self, stream_type):
        """A stream of another kind starts, of that file type, in place of
        the row that played."""
        self.navigator.stream_replaced()
        self.report_stream_type(stream_type)

    def report_current_stream(self, title, url, mime):
        """A stream starts, from a row or asked for by URL: the module's
        current stream registers take it and are reported, title, URL and
        MIME type code, so the host's copy follows what plays."""
        self.store[REG_CURR_STREAM_TITLE] = title.encode("latin-1", errors="replace")
        self.store[REG_CURR_STREAM_URL] = url.encode("latin-1", errors="replace")
        self.store[REG_CURR_STREAM_MIME_TYPE] = bytes([mime & 0xFF, 0])
        for reg in (REG_CURR_STREAM_TITLE, REG_CURR_STREAM_URL):
            self.send_packet(codec.LONG_WRITE, reg, self.store[reg])
        self.send_short(REG_CURR_STREAM_MIME_TYPE)

    def survey(self, ssid):
        """A site survey: the access points in range, with a hidden one only
        when the survey asks for it by name, in parts on register 105."""
        points = [point for point in self.site_survey
                  if not point.get("hidden") or (ssid and point["ssid"] == ssid)]
        self.note("site survey%s: %d access points" % (" for " + ssid if ssid else "", len(points)))
        data = survey_xml(points).encode("latin-1", errors="replace")
        for start in range(0, len(data), SURVEY_PART):
            self.send_packet(codec.LONG_WRITE, REG_WIFI_SITE_SURVEY_RESULTS, data[start:start + SURVEY_PART])

    def silence(self, seconds):
        """Answers nothing for that long, as a module that hangs."""
        self.silent_until = self.clock() + seconds

    # -- what the module sends -------------------------------------------
    def send_packet(self, ptype, reg, data=b"", b0=0, b1=0):
        short = ptype in (codec.SHORT_WRITE, codec.SHORT_READ)
        packet = codec.Packet(ptype, reg, bytes([b0 & 0xFF, b1 & 0xFF]) if short else data)
        self.send_raw(codec.frame(codec.image(ptype, reg, data, b0, b1)), packet.describe())

    def send_views(self, texts):
        for text in texts:
            if self.navigator.cut_next_view:
                self.navigator.cut_next_view = False
                text = text[:len(text) // 2]
            self.send_view(text)

    def send_view(self, text):
        """A DRC view on register 71: parts of 256 data bytes, the last
        ending with the end tag."""
        data = text.encode("latin-1", errors="replace") if isinstance(text, str) else bytes(text)
        for start in range(0, max(len(data), 1), DRC_PART):
            self.send_packet(codec.LONG_WRITE, REG_DRC, data[start:start + DRC_PART])

    def send_raw(self, data, what="raw"):
        self.link.send(data, what)

    def inject(self, fault):
        if fault == EARLY_CLOSE:
            half = codec.frame(codec.image(codec.LONG_WRITE, REG_DEVICE_NAME, b"cut short"))[:6]
            self.send_raw(half, "fault early-close")
            self.close_link()
            return
        if fault not in FAULTS:
            raise ValueError("unknown fault %s (known: %s)" % (fault, ", ".join(sorted(FAULTS) + [EARLY_CLOSE])))
        self.send_raw(FAULTS[fault], "fault " + fault)

    def dump(self):
        return ["reg %d: %s" % (reg, codec.hexbytes(value)) for reg, value in sorted(self.store.items())]

    def note(self, line):
        self.log.append(line)
        try:
            print(line, file=self.out, flush=True)
        except BrokenPipeError:
            # Nobody reads the output any more; the log keeps every line.
            self.silence_output()

    def silence_output(self):
        """Sends the rest of the output nowhere, so neither a later line nor
        the flush at exit fails on the closed pipe."""
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, self.out.fileno())
            os.close(devnull)
        except (AttributeError, OSError, ValueError):
            self.out = open(os.devnull, "w")
