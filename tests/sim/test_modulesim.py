"""The simulated module's menu: the views it sends after each DRC key, the
page size of register 73, the control channel's injections, its start
after a power-up, and the answers its link loses or holds."""
import io
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SIM_DIR = os.environ.get("SIM_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "sim"))
sys.path.insert(0, SIM_DIR)
from module import codec, control  # noqa: E402
from module.core import ModuleCore  # noqa: E402
from module.menu import Menu, MenuError  # noqa: E402
from spirel.spi_front import INIT_WORD, REQUEST_WORD, SpiFrontEnd  # noqa: E402
from simkit.devtree import temporary_tree  # noqa: E402
from spirel.spisim import SpiModule  # noqa: E402

DRC, DRC_CMD, DRC_LINES = 71, 72, 73

# A small menu: a list longer than a page, a dialog, a message row.
MENU = {
    "home": "top",
    "sources": {"3": "radio", "29": "party"},
    "lists": {
        "top": {"title": "Home", "scrid": "89", "rows": [
            {"text": "Radio", "open": "radio"}, {"text": "Party", "open": "party"}]},
        "radio": {"title": "Radio", "scrid": "102.1", "cbid": 3, "rows": [
            {"text": "Alpha", "play": True, "id": "a1"},
            {"text": "Station {n}", "count": 98, "play": True},
            {"text": "Zulu", "play": True, "id": "z1", "url": "http://radio.example/zulu", "mime": 7}]},
        "party": {"title": "Party", "cbid": 29, "rows": [
            {"text": "Broken", "message": {"scrid": 131, "text": "Unable | to browse"}},
            {"text": "Share", "open": "share"}]},
        "share": {"title": "Share Party?", "cbid": 29, "rows": [{"text": "Yes"}, {"text": "No"}]},
        "pandora": {"title": "Stations", "scrid": "102.1", "cbid": 26, "options": "options",
                    "rows": [{"text": "Jazz Radio", "play": True, "id": "s1"}]},
        "options": {"title": "Options", "scrid": "122.1", "cbid": 26, "rows": [
            {"text": "Bookmark Song"},
            {"text": "I like this Track", "message": {"scrid": 499, "text": "Pandora will play more music like this"}}]},
    },
}


class Module:
    """A module core whose sent DRC messages are decoded into texts."""

    def __init__(self, menu=MENU):
        self.core = ModuleCore(out=io.StringIO(), menu=Menu.from_data(menu))
        self.sent = []
        self.partial = ""
        self.core.transmit = self.take

    def take(self, data):
        """Joins the parts of a DRC message up to the end tag of its first
        element, as the host does."""
        for image in codec.Splitter().feed(data):
            packet = codec.parse(codec.unstuff(image))
            if packet.reg != DRC:
                continue
            self.partial += packet.data.decode("latin-1")
            name = re.match(r"<(\w+)", self.partial)
            if len(packet.data) < 256 or (name and self.partial.endswith("</%s>" % name.group(1))):
                self.sent.append(self.partial)
                self.partial = ""

    def keys(self, *codes):
        self.sent = []
        for code in codes:
            self.core.receive(codec.frame(codec.image(codec.SHORT_WRITE, DRC_CMD, b0=code)))
        return self.sent

    def lines_per_page(self, lines):
        self.sent = []
        self.core.receive(codec.frame(codec.image(codec.SHORT_WRITE, DRC_LINES, b0=0, b1=lines)))
        return self.sent

    def command(self, line):
        self.sent = []
        return control.handle(self.core, line)

    def state(self):
        return dict(line.split(" ", 1) for line in self.core.navigator.state())


def lines_of(view):
    """(line number, flags, text) of a browse view's lines."""
    return [(int(n), flags or "", text) for n, flags, text in
            re.findall(r'<text id="line(\d+)"(?: flag="([^"]*)")?>([^<]*)</text>', view)]


def listpos(update):
    found = re.search(r'<value id="listpos" max="(\d+)">(\d+)</value>', update)
    return (int(found.group(2)), int(found.group(1))) if found else None


def goto(cbid):
    return (0x9A, cbid, 0x1E)


class KeyTest(unittest.TestCase):
    def test_each_list_change_sends_the_browse_view_then_the_list_position(self):
        # keys, then (title, list position, highest position)
        cases = [
            ((0xAC,), ("Home", 1, 2)),
            (goto(3), ("Radio", 1, 100)),
            (goto(3) + (0x28, 0x28), ("Radio", 3, 100)),
            (goto(3) + (0x22, 50, 0x1E, 0x21, 7, 0x1E, 0x26), ("Radio", 43, 100)),
            (goto(3) + (0x22, 255, 0x1E), ("Radio", 100, 100)),
            (goto(3) + (0x21, 9, 0x1E), ("Radio", 1, 100)),
            (goto(3) + (0x99, ord("z"), 0x1E), ("Radio", 100, 100)),
            (goto(3) + (0x99, ord("S"), 0x1E), ("Radio", 2, 100)),
            ((0xAC, 0x28, 0x27), ("Party", 1, 2)),
            ((0xAC, 0x28, 0x27, 0x28, 0x27, 0x25), ("Party", 2, 2)),
            ((0xAC, 0x25), ("Home", 1, 2)),
        ]
        for keys, (title, position, highest) in cases:
            module = Module()
            sent = module.keys(*keys)
            self.assertGreaterEqual(len(sent), 2, keys)
            view, update = sent[-2], sent[-1]
            self.assertIn('<text id="title">%s</text>' % title, view, keys)
            self.assertTrue(update.startswith('<update id="status">'), keys)
            self.assertEqual(listpos(update), (position, highest), keys)

    def test_the_page_holds_register_73_lines_around_the_cursor(self):
        module = Module()
        view = module.keys(*goto(3))[0]
        self.assertEqual(len(lines_of(view)), 40)
        self.assertEqual(lines_of(view)[0], (0, "ps", "Alpha"))
        self.assertIn('<text id="uID0">a1</text>', view)
        # Scrolling down past the page keeps the cursor on the last line.
        view = module.keys(0x22, 44, 0x1E)[0]
        shown = lines_of(view)
        self.assertEqual(shown[-1], (39, "ps", "Station 44"))
        self.assertEqual(shown[0][2], "Station 5")
        # A smaller page still shows the cursor, now on its last line.
        view = module.lines_per_page(5)[0]
        self.assertEqual([text for _, _, text in lines_of(view)],
                         ["Station %d" % n for n in range(40, 45)])
        self.assertEqual(module.state()["lines"], "per page 5")
        # A jump puts the row it finds at the head of the page.
        view = module.keys(0x99, ord("Z"), 0x1E)[0]
        self.assertEqual(lines_of(view), [(0, "ps", "Zulu")])

    def test_a_playable_row_plays_and_is_marked(self):
        module = Module()
        module.keys(*goto(3))
        browse, play, status = module.keys(0x27)
        self.assertEqual(lines_of(browse)[0], (0, "ps+", "Alpha"))
        self.assertIn('<text id="track">Alpha</text>', play)
        self.assertIn('<icon id="play">play</icon>', status)
        self.assertIn('<icon id="curPlayId" text="a1">id</icon>', status)
        # The play view shows: Play/Pause toggles, Information switches to
        # the list and back, Stop empties the play view.
        self.assertIn('<icon id="play">pause</icon>', module.keys(0xB3)[0])
        self.assertTrue(module.keys(0xBA)[0].startswith('<view id="browse">'))
        self.assertTrue(module.keys(0xBA)[0].startswith('<view id="play">'))
        play, status = module.keys(0xB2)
        self.assertEqual(play, '<view id="play"><text id="track"></text></view>')
        self.assertIn('<icon id="play">empty</icon>', status)

    def test_sequences_and_unknown_sources(self):
        module = Module()
        # A GoTo of a source the menu lacks is refused with a message view.
        sent = module.keys(*goto(26))
        self.assertEqual(sent, ['<view id="msg"><text id="scrid">131</text>'
                                '<text id="line0">Unable To Browse</text></view>'])
        # Left Arrow closes the message and shows the list again.
        self.assertTrue(module.keys(0x25)[0].startswith('<view id="browse">'))
        # A sequence without its ESC is dropped; the next key works.
        self.assertEqual(module.keys(0x99, ord("a"), 0x28), [])
        self.assertEqual(len(module.keys(0xAC)), 2)
        # A search lists every row with the text.
        view = module.keys(0x9B, 0x7A, *b"ulu", 0x1E)[0]
        self.assertIn('<text id="title">Search Results</text>', view)
        self.assertEqual([text for _, _, text in lines_of(view)], ["Zulu"])
        view = module.keys(0x9B, 0x7A, *b"nothing", 0x1E)[0]
        self.assertEqual(lines_of(view), [(0, "s", "No results for nothing")])
        # Shuffle and repeat show in the status.
        self.assertIn('<icon id="shuffle">shuffle</icon>', module.keys(0xC7, ord("1"))[0])
        self.assertIn('<icon id="repeat" text="all">repeat</icon>', module.keys(0xC6, ord("A"))[0])


class InjectionTest(unittest.TestCase):
    def test_message_dialog_and_message_rows(self):
        module = Module()
        self.assertEqual(module.command("message 499 Station Saved"), ["OK"])
        self.assertEqual(module.sent, ['<view id="msg"><text id="scrid">499</text>'
                                       '<text id="line0">Station Saved</text></view>'])
        module.command("dialog Share Party? | This content can't be shared | OK")
        view = module.sent[0]
        self.assertIn('<text id="title">Share Party?</text>', view)
        self.assertEqual([text for _, _, text in lines_of(view)], ["This content can't be shared", "OK"])
        module.keys(0xAC, 0x28, 0x27)
        self.assertIn('<text id="line1">to browse</text>', module.keys(0x27)[0])

    def test_a_server_error_stops_the_stream_and_shows_its_screen(self):
        module = Module()
        module.keys(*goto(3))
        module.keys(0x27)
        self.assertEqual(module.state()["play"], "play a1")
        self.assertEqual(module.command("server-error 80"), ["OK"])
        message, status = module.sent
        self.assertIn('<text id="scrid">80</text><text id="line0">Unable to communicate with '
                      'Server.', message)
        self.assertIn('<icon id="play">empty</icon>', status)
        self.assertEqual(module.state()["play"], "empty -")
        # Nothing plays, so no play time is reported later either.
        self.assertIsNone(module.core.navigator.play_time_due_in())
        for line in ("server-error 79", "server-error", "server-error x"):
            with self.subTest(line=line):
                self.assertTrue(module.command(line)[0].startswith("ERR"))

    def test_right_arrow_on_a_play_view_opens_the_lists_play_options(self):
        module = Module(dict(MENU, sources={"3": "radio", "26": "pandora"}))
        module.keys(*goto(26))
        self.assertIn('<view id="play">', module.keys(0x27)[1])
        view = module.keys(0x27)[0]
        self.assertIn('<text id="scrid">122.1</text>', view)
        self.assertEqual([text for _, _, text in lines_of(view)], ["Bookmark Song", "I like this Track"])
        module.keys(0x28)
        self.assertIn("Pandora will play more music like this", module.keys(0x27)[0])
        # A list without options: Right Arrow on the play view enters the row
        # under the cursor, as before.
        module.keys(*goto(3))
        module.keys(0x27)
        self.assertNotIn("122.1", "".join(module.keys(0x27)))
        bad = {"home": "top", "lists": {"top": {"options": "none", "rows": []}}}
        with self.assertRaises(MenuError):
            Menu.from_data(bad)

    def test_pandora_search_and_rename_and_tuneIn_favourites(self):
        menu = dict(MENU, sources={"3": "radio", "26": "pandora", "24": "tunein"})
        menu["lists"] = dict(MENU["lists"], tunein={
            "title": "TuneIn", "scrid": "102.1", "cbid": 24,
            "rows": [{"text": "Smooth 24", "play": True, "id": "t1"}]})
        module = Module(menu)
        module.keys(*goto(26))
        # Pandora shows that it searches, then the results.
        sent = module.keys(0x9B, 0x7A, *b"jazz", 0x1E)
        self.assertEqual(sent[0], '<view id="msg"><text id="scrid">498</text>'
                                  '<text id="line0">Searching</text></view>')
        self.assertEqual([text for _, _, text in lines_of(sent[1])], ["Jazz Radio"])
        # The rename prompt takes the text as the playing station's name.
        module.keys(0x25, 0x27)
        module.command("message 232 PandoraRenameFunction")
        self.assertEqual(module.keys(0x9B, 0x7A, *b"Blue", 0x1E),
                         ['<view id="msg"><text id="scrid">499</text>'
                          '<text id="line0">Station Saved</text></view>'])
        self.assertIn('<text id="channel">Blue</text>', module.keys(0xBA)[0])
        # A TuneIn station's favourite mark follows Like and Dislike.
        module.keys(*goto(24))
        module.keys(0x27)
        self.assertIn('<text id="rating">1</text>', module.keys(0x2D)[0])
        self.assertIn('<text id="rating">0</text>', module.keys(0x2E)[0])

    def test_busy_silence_and_wrong_data(self):
        module = Module()
        module.command("busy on")
        self.assertIn('<value id="busy">1</value>', module.sent[0])
        self.assertEqual(module.keys(0xAC), [])
        module.command("busy off")
        self.assertEqual(len(module.keys(0xAC)), 2)

        module.command("silence 0.3")
        self.assertEqual(module.keys(0xAC), [])
        time.sleep(0.35)
        self.assertEqual(len(module.keys(0xAC)), 2)

        module.keys(*goto(3))
        module.command("data no-listpos")
        update = module.keys(0x28)[1]
        self.assertIn('<value id="listpos"/>', update)
        self.assertEqual(listpos(module.keys(0x28)[1]), (3, 100))

        module.keys(0x22, 80, 0x1E)
        module.command("data shrink 10")
        self.assertEqual(listpos(module.sent[1]), (10, 10))

        module.command("data short")
        view = module.keys(0xAC)[0]
        self.assertFalse(view.endswith("</view>"))
        self.assertEqual(module.command("data bogus")[0][:3], "ERR")

    def test_menu_files_are_checked(self):
        bad = [
            {"lists": {"top": {"rows": []}}},                        # no home list
            {"home": "top", "lists": {"top": {"rows": [{"open": "x"}]}}},  # row without text
            {"home": "top", "lists": {"top": {"rows": [{"text": "a", "open": "x"}]}}},
            {"home": "top", "sources": {"3": "x"}, "lists": {"top": {}}},
            {"home": "top", "lists": {"top": {"stream_type": "zz"}}},  # not hex
            {"home": "top", "lists": {"top": {"stream_type": "100"}}},  # not a byte
            {"home": "top", "lists": {"top": {"stream_type": 24}}},     # not a text
        ]
        for data in bad:
            with self.assertRaises(MenuError, msg=data):
                Menu.from_data(data)
        module = Module()
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as menu_file:
            json.dump({"home": "only", "lists": {"only": {"title": "Only", "rows": [{"text": "One"}]}}},
                      menu_file)
        try:
            self.assertEqual(module.command("menu " + menu_file.name), ["OK"])
            self.assertEqual(module.state()["path"], "only")
            self.assertEqual(module.command("menu /no/such/file")[0][:3], "ERR")
        finally:
            os.unlink(menu_file.name)

    def test_a_menu_file_that_cannot_be_loaded_is_named_with_the_reason(self):
        with tempfile.TemporaryDirectory() as folder:
            files = {"not UTF-8": b"\xff\xfe{", "not JSON": b"menu",
                     "a row opens no list": json.dumps(
                         {"home": "top", "lists": {"top": {"rows": [{"text": "a", "open": "x"}]}}}
                     ).encode()}
            for name, content in files.items():
                with open(os.path.join(folder, name), "wb") as menu_file:
                    menu_file.write(content)
            cases = [("missing", os.path.join(folder, "missing"), "No such file or directory"),
                     ("a folder", folder, "Is a directory"),
                     ("not UTF-8", os.path.join(folder, "not UTF-8"), "can't decode"),
                     ("not JSON", os.path.join(folder, "not JSON"), "Expecting value"),
                     ("a row opens no list", os.path.join(folder, "a row opens no list"),
                      "no list x")]
            for name, path, reason in cases:
                with self.subTest(name):
                    with self.assertRaises(MenuError) as raised:
                        Menu.load(path)
                    text = str(raised.exception)
                    self.assertTrue(text.startswith("menu %s: " % path), text)
                    self.assertIn(reason, text)
                    self.assertNotIn("\n", text)


class AccountTest(unittest.TestCase):
    def service_cmd(self, module, *data):
        module.sent_packets = []
        module.core.transmit = lambda raw: module.sent_packets.extend(
            codec.parse(codec.unstuff(image)) for image in codec.Splitter().feed(raw))
        module.core.receive(codec.frame(codec.image(codec.LONG_WRITE, 208, bytes(data))))
        return [bytes(packet.data) for packet in module.sent_packets]

    def test_stored_credentials_and_refused_logouts(self):
        module = Module()
        self.assertEqual(module.command("account 2 credentials ---NullValue--- ---NullValue---"), ["OK"])
        self.assertEqual(self.service_cmd(module, 2, 1, 0), [bytes([2, 1, 15]) + b"---NullValue---"])
        self.assertEqual(module.command("account 2"),
                         ["username ---NullValue---", "password of 15 bytes", "status 2", "OK"])

        module.command("account 2 credentials listener@example.com pandora-pw")
        self.assertEqual(self.service_cmd(module, 2, 14, 0), [bytes([2, 14, 0, 0])])
        module.command("account 2 refuse-logout 6")
        self.assertEqual(self.service_cmd(module, 2, 15, 0), [bytes([2, 15, 0, 6])])
        self.assertEqual(module.command("account 2")[2], "status 0")
        module.command("account 2 refuse-logout off")
        self.assertEqual(self.service_cmd(module, 2, 15, 0), [bytes([2, 15, 0, 2])])

        # New credentials are tried at the next status request.
        self.service_cmd(module, 2, 1, 7, *b"someone")
        self.assertEqual(self.service_cmd(module, 2, 3, 0), [bytes([2, 3, 0, 2])])
        self.service_cmd(module, 2, 1, 20, *b"listener@example.com")
        self.assertEqual(self.service_cmd(module, 2, 3, 0), [bytes([2, 3, 0, 0])])
        self.assertEqual(self.service_cmd(module, 2, 3, 0), [bytes([2, 3, 0, 0])])

        for wrong in ("account 9", "account 2 credentials one", "account 2 refuse-logout x", "account"):
            self.assertEqual(module.command(wrong)[-1][:3], "ERR", wrong)
class SettingsTest(unittest.TestCase):
    """The configuration entries and persistent parameters a firmware update
    run reads and writes."""

    def answers(self, module, operation, key, tail=b""):
        replies = []
        module.core.transmit = lambda data: replies.extend(
            codec.parse(codec.unstuff(image)) for image in codec.Splitter().feed(data))
        request = bytes([operation, len(key)]) + key.encode() + tail
        module.core.receive(codec.frame(codec.image(codec.LONG_WRITE, 69, request)))
        return [packet.data.decode("latin-1") for packet in replies]

    def test_hardware_id_reads_as_the_module_shows_it(self):
        module = Module()
        self.assertEqual(self.answers(module, 0x50, "HWID"), ["0x000000bd:0x00000000"])
        self.assertEqual(self.answers(module, 0x55, "HWID", bytes([3, 1, 0, 0])), [])
        self.assertEqual(self.answers(module, 0x50, "HWID"), ["0x00000103:0x00000000"])
        module.command("persparam HWID 0x00000003:0x00000000")
        self.assertEqual(self.answers(module, 0x50, "HWID"), ["0x00000003:0x00000000"])

    def test_entries_written_show_in_the_entries_command(self):
        module = Module()
        self.assertEqual(self.answers(module, 0x52, "Application/NetIF/CurrentMode"), ["wireless"])
        self.answers(module, 0x57, "USB/Present", b"0")
        self.answers(module, 0x57, "Empty/Entry", b"\0")
        entries = module.command("entries")
        self.assertIn("USB/Present=0", entries)
        self.assertIn("Empty/Entry=", entries)
        self.assertEqual(entries[-1], "OK")
        self.answers(module, 0x55, "HWID", bytes([189, 0, 0, 0]))
        self.assertEqual(module.command("requests"), ["R Application/NetIF/CurrentMode", "W USB/Present=0",
                                                      "W Empty/Entry=", "U HWID=189", "OK"])


class ProgramTest(unittest.TestCase):
    """modulesim.py with a menu file, over TCP."""

    def test_a_menu_file_is_served_on_the_link(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as menu_file:
            json.dump(MENU, menu_file)
        sim = subprocess.Popen([sys.executable, os.path.join(SIM_DIR, "modulesim.py"), "--port", "0",
                                "--control-port", "0", "--menu", menu_file.name],
                               stdout=subprocess.PIPE, text=True)
        try:
            port = int(sim.stdout.readline().split()[-1])
            control_port = int(sim.stdout.readline().split()[-1])
            link = socket.create_connection(("127.0.0.1", port), timeout=5)
            link.sendall(codec.frame(codec.image(codec.SHORT_WRITE, DRC_CMD, b0=0xAC)))
            splitter, texts = codec.Splitter(), []
            while len(texts) < 2:
                for image in splitter.feed(link.recv(4096)):
                    texts.append(codec.parse(codec.unstuff(image)).data.decode("latin-1"))
            self.assertIn('<text id="line0" flag="ds">Radio</text>', texts[0])
            with socket.create_connection(("127.0.0.1", control_port), timeout=5) as commands:
                commands.sendall(b"state\n")
                answer = b""
                while not answer.endswith(b"OK\n"):
                    answer += commands.recv(4096)
            self.assertIn(b"path top\n", answer)
            link.close()
        finally:
            sim.terminate()
            sim.wait()
            sim.stdout.close()
            os.unlink(menu_file.name)


def current_stream(title, url, mime):
    """The module's report of its current stream: title, URL, MIME type."""
    return [(codec.LONG_WRITE, 75, title), (codec.LONG_WRITE, 76, url),
            (codec.SHORT_WRITE, 77, bytes([mime, 0]))]


class CoreCase(unittest.TestCase):
    """A module core spoken to packet by packet; what it sends is kept in
    self.packets."""

    def start_core(self, **options):
        self.core = ModuleCore(out=io.StringIO(), menu=Menu.from_data(MENU), **options)
        self.packets = []
        self.core.transmit = lambda data: self.packets.extend(
            codec.parse(codec.unstuff(image)) for image in codec.Splitter().feed(data))

    def send(self, ptype, reg, data=b"", b0=0, b1=0):
        """The packets the core answers this one with."""
        self.packets = []
        self.core.receive(codec.frame(codec.image(ptype, reg, data, b0, b1)))
        return [(packet.type, packet.reg, bytes(packet.data)) for packet in self.packets]


class RegisterTest(CoreCase):
    """The registers the host reads at start-up and for its network and
    AirPlay tasks, answered from the data file."""

    def setUp(self):
        self.start_core()

    def test_reads_are_answered_from_the_data_file(self):
        cases = [
            (codec.SHORT_READ, 17, (codec.SHORT_WRITE, 17, b"\x21\x00")),
            (codec.SHORT_READ, 55, (codec.SHORT_WRITE, 55, b"1\x00")),
            (codec.SHORT_READ, 106, (codec.SHORT_WRITE, 106, b"\x00\x50")),
            (codec.LONG_READ, 56, (codec.LONG_WRITE, 56, b"192.168.1.30")),
            (codec.LONG_READ, 63, (codec.LONG_WRITE, 63, b"8.8.8.8")),
            (codec.LONG_READ, 94, (codec.LONG_WRITE, 94, b"HomeNet")),
            (codec.LONG_READ, 75, (codec.LONG_WRITE, 75, b"Jazz FM")),
            (codec.LONG_READ, 38, (codec.LONG_WRITE, 38, b"B1.4.0")),
        ]
        for ptype, reg, answer in cases:
            with self.subTest(reg=reg):
                self.assertEqual(self.send(ptype, reg), [answer])

    def test_a_stored_value_of_any_length_reads_as_two_bytes(self):
        """A short read answers the stored value cut or padded with zeros to
        two bytes, as the C++ fake does; Read All's device status too."""
        cases = [("21", b"\x21\x00"), ("", b"\x00\x00"), ("21 22 23", b"\x21\x22")]
        for value, answer in cases:
            with self.subTest(value=value):
                self.assertEqual(control.handle(self.core, "set 17 " + value), ["OK"])
                self.assertEqual(self.send(codec.SHORT_READ, 17),
                                 [(codec.SHORT_WRITE, 17, answer)])
                self.assertEqual(self.send(codec.SHORT_READ, 0)[0],
                                 (codec.SHORT_WRITE, 17, answer))

    def test_network_status_follows_a_sequence_then_stays(self):
        self.assertEqual(control.handle(self.core, "sequence 50 31 30, 34 32"), ["OK"])
        answers = [self.send(codec.SHORT_READ, 50)[0][2] for _ in range(3)]
        self.assertEqual(answers, [b"10", b"42", b"42"])
        self.assertTrue(control.handle(self.core, "sequence 50 31")[0].startswith("ERR"))

    def test_access_point_and_airplay_keys_are_reported(self):
        cases = [(0x9D, (106, b"\x00\x40")), (0x9F, (106, b"\x00\x50")),
                 (0xDE, (227, b"\x01\x00")), (0xDF, (227, b"\x00\x00")),
                 (0xE1, (227, b"\x04\x00")), (0xE2, (227, b"\x05\x00"))]
        for key, (reg, data) in cases:
            with self.subTest(key=hex(key)):
                sent = self.send(codec.SHORT_WRITE, DRC_CMD, b0=key)
                self.assertIn((codec.SHORT_WRITE, reg, data), sent)

    def test_acp_session_write_is_reported_back(self):
        self.assertEqual(self.send(codec.SHORT_READ, 229), [(codec.SHORT_WRITE, 229, b"\x00\x00")])
        self.assertEqual(self.send(codec.SHORT_WRITE, 229, b0=2), [(codec.SHORT_WRITE, 229, b"\x02\x00")])

    def test_volume_and_stream_type_reports(self):
        def control_packets(line):
            self.packets = []
            self.assertEqual(control.handle(self.core, line), ["OK"])
            return [(packet.type, packet.reg, bytes(packet.data)) for packet in self.packets]

        def host_volume(target, level):
            return bytes([target, 3, 1, level])

        self.assertEqual(control_packets("volume 120"), [(codec.LONG_WRITE, 64, host_volume(3, 120))])
        # A level the host sets comes back only while the module follows it,
        # and only the AirPlay sender's.
        self.assertEqual(self.send(codec.LONG_WRITE, 64, host_volume(3, 50)), [])
        control_packets("volume follow on")
        self.assertEqual(self.send(codec.LONG_WRITE, 64, host_volume(3, 50)),
                         [(codec.LONG_WRITE, 64, host_volume(3, 50))])
        self.assertEqual(self.send(codec.LONG_WRITE, 64, host_volume(5, 50)), [])
        self.assertEqual(self.send(codec.LONG_WRITE, 64, bytes([3, 1, 1, 2])), [])
        control_packets("volume follow off")
        self.assertEqual(self.send(codec.LONG_WRITE, 64, host_volume(3, 50)), [])

        self.assertEqual(control_packets("stream 2a"), [(codec.SHORT_WRITE, 81, b"\x2a\x00")])
        self.assertEqual(self.send(codec.SHORT_READ, 81), [(codec.SHORT_WRITE, 81, b"\x2a\x00")])
        for line in ("volume 256", "volume -1", "volume follow", "volume follow maybe", "stream 100",
                     "stream zz", "stream"):
            with self.subTest(line=line):
                self.assertTrue(control.handle(self.core, line)[0].startswith("ERR"))

    def test_a_stream_asked_for_by_url_plays_unless_refused(self):
        self.send(codec.LONG_WRITE, 78, b"Harbour FM")
        self.send(codec.LONG_WRITE, 79, b"http://radio.example/harbour")
        *reports, (_, _, play), (_, _, status) = self.send(codec.SHORT_WRITE, 80, b0=5)
        self.assertEqual(reports, current_stream(b"Harbour FM", b"http://radio.example/harbour", 5))
        self.assertIn(b'<text id="track">Harbour FM</text>', play)
        self.assertIn(b'<icon id="play">play</icon>', status)
        self.assertIn(b'<icon id="curPlayId" text=""></icon>', status)
        control.handle(self.core, "data no-stream")
        self.assertEqual(self.send(codec.SHORT_WRITE, 80, b0=3), [])
        self.assertIn("stream http://radio.example/harbour does not play", "\n".join(self.core.log))

    def test_a_lost_choice_plays_nothing_and_the_next_one_plays(self):
        for code in goto(3):
            self.send(codec.SHORT_WRITE, DRC_CMD, b0=code)
        control.handle(self.core, "data lose-choice")
        self.assertEqual(self.send(codec.SHORT_WRITE, DRC_CMD, b0=0x27), [])
        self.assertIn("is lost", "\n".join(self.core.log))
        *_, (_, _, status) = self.send(codec.SHORT_WRITE, DRC_CMD, b0=0x27)
        self.assertIn(b'<icon id="play">play</icon>', status)

    def test_the_playing_rows_stream_asked_for_again_keeps_its_row(self):
        """A row's stream asked for by its URL while that row plays (the
        host's resume) keeps the row's channel, play id and service; another
        URL does not take them."""
        for code in goto(3) + (0x27,):
            self.send(codec.SHORT_WRITE, DRC_CMD, b0=code)
        cases = [
            ("http://radio.example/stream/a1", b'<text id="channel">Radio</text>',
             b'<icon id="curPlayId" text="a1">id</icon><text id="cbid">3</text>'),
            ("http://radio.example/other", b'<text id="channel"></text>',
             b'<icon id="curPlayId" text=""></icon><text id="cbid">0</text>'),
        ]
        for url, channel, identity in cases:
            with self.subTest(url=url):
                self.send(codec.LONG_WRITE, 78, b"Alpha")
                self.send(codec.LONG_WRITE, 79, url.encode())
                *reports, (_, _, play), (_, _, status) = self.send(codec.SHORT_WRITE, 80, b0=3)
                self.assertEqual(reports, current_stream(b"Alpha", url.encode(), 3))
                self.assertIn(b'<text id="track">Alpha</text>' + channel, play)
                self.assertIn(identity, status)

    def test_a_stream_that_starts_is_reported_as_the_current_stream(self):
        """Each row that starts playing (chosen, or by Next and Previous)
        becomes the current stream, reported before the views that show it
        and answered by later reads: the host's copy never keeps a stream
        from start-up."""
        key = lambda code: self.send(codec.SHORT_WRITE, DRC_CMD, b0=code)  # noqa: E731
        for code in goto(3):
            key(code)
        cases = [
            (0x27, b"Alpha", b"http://radio.example/stream/a1", 3),  # the row's id, type 3
            (0xB0, b"Station 1", b"http://radio.example/stream/radio-2", 3),
            (0xB1, b"Alpha", b"http://radio.example/stream/a1", 3),
            (0xB1, b"Zulu", b"http://radio.example/zulu", 7),  # the menu's URL and type
        ]
        for code, title, url, mime in cases:
            with self.subTest(title=title):
                sent = key(code)
                self.assertEqual(sent[:3], current_stream(title, url, mime))
                self.assertEqual({reg for _, reg, _ in sent[3:]}, {DRC})
                self.assertEqual(self.send(codec.LONG_READ, 75), [(codec.LONG_WRITE, 75, title)])
                self.assertEqual(self.send(codec.LONG_READ, 76), [(codec.LONG_WRITE, 76, url)])
                self.assertEqual(self.send(codec.SHORT_READ, 77),
                                 [(codec.SHORT_WRITE, 77, bytes([mime, 0]))])
        # Stop keeps the stream that played last.
        self.assertEqual({reg for _, reg, _ in key(0xB2)}, {DRC})
        self.assertEqual(self.send(codec.LONG_READ, 75), [(codec.LONG_WRITE, 75, b"Zulu")])

    def test_a_row_that_starts_reports_its_services_stream_type(self):
        """A row chosen, or Next, reports the stream file type of its list
        or of the nearest list it was entered from (one list reached from
        two services takes the type of the one entered), then the stream and
        its views; a row no service names a type for reports the rest."""
        menu = {"home": "top", "sources": {"24": "tunein", "3": "radio"}, "lists": {
            "top": {"rows": [{"text": "Plain", "play": True, "id": "p1"}]},
            "tunein": {"cbid": 24, "stream_type": "24", "rows": [{"text": "Local", "open": "local"}]},
            "radio": {"cbid": 3, "stream_type": "20", "rows": [{"text": "Local", "open": "local"}]},
            "local": {"cbid": 3, "rows": [{"text": "Harbour", "play": True, "id": "h1"},
                                          {"text": "River", "play": True, "id": "h2"}]}}}
        self.core.navigator.set_menu(Menu.from_data(menu))
        url = "http://radio.example/stream/%s"
        cases = [
            ("TuneIn's station", goto(24) + (0x27, 0x27), b"\x24", b"Harbour", url % "h1"),
            ("the next one", (0xB0,), b"\x24", b"River", url % "h2"),
            ("the same station from the radio", goto(3) + (0x27, 0x27), b"\x20", b"Harbour",
             url % "h1"),
            ("a row no service names a type for", (0xAC, 0x27), None, b"Plain", url % "p1"),
        ]
        for name, keys, stream_type, title, stream in cases:
            with self.subTest(name):
                for code in keys:
                    sent = self.send(codec.SHORT_WRITE, DRC_CMD, b0=code)
                typed = [(codec.SHORT_WRITE, 81, stream_type + b"\0")] if stream_type else []
                started = typed + current_stream(title, stream.encode(), 3)
                self.assertEqual(sent[:len(started)], started)
                self.assertEqual({reg for _, reg, _ in sent[len(started):]}, {DRC})
                self.assertNotIn(b"timep", b"".join(data for _, _, data in sent))

    def test_a_row_reports_its_play_time_once_five_seconds_in(self):
        """A row started from its list reports its play time 5 s in, once,
        while it plays on its play view; Next starts the 5 s again. A row
        stopped, paused or left for its list by then, a stream asked for by
        URL, a row another kind of stream replaced (the control port's
        stream) and a silent module report none."""
        now = [100.0]
        core = ModuleCore(out=io.StringIO(), menu=Menu.from_data(MENU), clock=lambda: now[0])
        sent = []
        core.transmit = lambda data: sent.extend(
            codec.parse(codec.unstuff(image)).data for image in codec.Splitter().feed(data))
        play_time = b'<update id="play"><value id="timep">5</value></update>'

        def key(code):
            core.receive(codec.frame(codec.image(codec.SHORT_WRITE, DRC_CMD, b0=code)))

        def tick_at(seconds):
            now[0] += seconds
            del sent[:]
            core.tick()
            return list(sent)

        def play_stream():
            core.receive(codec.frame(codec.image(codec.LONG_WRITE, 79, b"http://radio.example/x")))
            core.receive(codec.frame(codec.image(codec.SHORT_WRITE, 80, b0=3)))

        for code in goto(3):
            key(code)
        cases = [
            ("chosen", lambda: key(0x27), True),
            ("the next one", lambda: key(0xB0), True),
            ("stopped", lambda: (key(0xB0), key(0xB2)), False),
            ("paused", lambda: (key(0xB0), key(0xB3)), False),
            ("its list shown", lambda: (key(0xB3), key(0xB0), key(0xBA)), False),
            ("a stream by URL", lambda: (key(0xBA), key(0xB0), play_stream()), False),
            ("replaced", lambda: (key(0xB0), control.handle(core, "stream 2a")), False),
            ("a silent module", lambda: (key(0xB0), control.handle(core, "silence 60")), False),
        ]
        for name, start, reported in cases:
            with self.subTest(name):
                start()
                if reported:
                    self.assertAlmostEqual(core.due_in(), 5)
                    self.assertEqual(tick_at(4.9), [])
                self.assertEqual(tick_at(5), [play_time] if reported else [])
                self.assertIsNone(core.due_in())
                self.assertEqual(tick_at(60), [], "reported once")
        log = "\n".join(core.log)
        self.assertEqual(log.count("has played 5 s"), 2, log)
        self.assertIn("Station 1 has played 5 s", log)
        self.assertIn("silent, play time not reported", log)

    def test_cne_entries_are_noted_and_read_back(self):
        def cne(operation, path, value=b""):
            return bytes([operation, len(path)]) + path.encode() + value
        self.send(codec.LONG_WRITE, 69, cne(0x57, "AirTunes/Password", b"s3cret\0"))
        self.assertEqual(self.send(codec.LONG_WRITE, 69, cne(0x52, "AirTunes/Password")),
                         [(codec.LONG_WRITE, 69, b"s3cret")])
        log = "\n".join(self.core.log)
        self.assertIn("CnE write AirTunes/Password (6 bytes)", log)
        self.assertIn("CnE read AirTunes/Password", log)
        self.assertEqual(control.handle(self.core, "entry AirTunes/Password"), ["s3cret", "OK"])
        self.assertTrue(control.handle(self.core, "entry No/Such")[0].startswith("ERR"))

    def test_site_survey_finds_a_hidden_network_only_by_name(self):
        def survey(ssid):
            sent = self.send(codec.LONG_WRITE, 104, ssid.encode() + b"\0")
            self.assertTrue(all(reg == 105 for _, reg, _ in sent))
            return b"".join(data for _, _, data in sent).decode()
        open_survey = survey("")
        self.assertTrue(open_survey.startswith("<bss_list>") and open_survey.endswith("</bss_list>"))
        self.assertIn("<ssid>Cafe</ssid>", open_survey)
        self.assertNotIn("HomeNet", open_survey)
        self.assertIn("<ssid>HomeNet</ssid><quality>88</quality>", survey("HomeNet"))


class PowerUpStartTest(CoreCase):
    """A module set to take time after a power-up (the control port's
    start): it starts afresh, reads Device Status 00 and answers nothing but
    reads of it until its time has passed, then says 21 unasked."""

    def setUp(self):
        self.now = [100.0]
        self.start_core(clock=lambda: self.now[0])

    def key(self, code):
        return self.send(codec.SHORT_WRITE, DRC_CMD, b0=code)

    def status(self):
        return self.send(codec.SHORT_READ, 17)

    def tick_after(self, seconds):
        self.now[0] += seconds
        self.packets = []
        self.core.tick()
        return [(packet.type, packet.reg, bytes(packet.data)) for packet in self.packets]

    def play_a_row(self):
        for code in goto(3) + (0x27,):
            self.key(code)

    def power_up(self):
        """The board's power-up, and spirel's init word with it."""
        self.core.power_up()
        self.send(codec.SHORT_WRITE, DRC_LINES, b0=0, b1=5)

    def state(self):
        return dict(line.split(" ", 1) for line in self.core.navigator.state())

    def test_a_slow_start_answers_only_the_status_until_its_time(self):
        starting, started = (codec.SHORT_WRITE, 17, b"\x00\x00"), (codec.SHORT_WRITE, 17, b"\x21\x00")
        self.play_a_row()
        self.assertEqual(control.handle(self.core, "start after 2"), ["OK"])
        self.assertEqual(self.status(), [started], "set, the module has not been powered up yet")
        self.power_up()
        self.assertEqual((self.state()["path"], self.state()["play"]), ("top", "empty -"))
        self.assertEqual(self.status(), [starting])
        self.assertEqual(self.send(codec.SHORT_READ, 0)[0], starting)
        for name, packet in (("a key", (codec.SHORT_WRITE, DRC_CMD)),
                             ("a stream", (codec.LONG_WRITE, 79, b"http://radio.example/x")),
                             ("another read", (codec.LONG_READ, 75))):
            with self.subTest(name):
                self.assertEqual(self.send(*packet), [])
        self.assertEqual("\n".join(self.core.log).count("starting, not answered"), 3)
        self.assertAlmostEqual(self.core.due_in(), 2)
        self.assertEqual(self.tick_after(1.9), [])
        self.assertEqual(self.tick_after(0.1), [started])
        self.assertIsNone(self.core.due_in())
        self.assertEqual(self.tick_after(60), [], "said once")
        self.assertEqual(self.status(), [started])
        self.assertEqual({reg for _, reg, _ in self.key(0xAC)}, {DRC})

    def test_each_setting_at_a_power_up(self):
        """(commands before the power-up, the Device Status an hour on, never
        said unasked, whether the row played before still plays)"""
        cases = [
            ("the default", [], b"\x21", True),
            ("at once again", ["start after 5", "start at-once"], b"\x21", True),
            ("after 0 s", ["start after 0"], b"\x21", True),
            ("never", ["start never"], b"\x00", False),
        ]
        for name, commands, status, plays in cases:
            with self.subTest(name):
                self.setUp()
                self.play_a_row()
                for command in commands:
                    self.assertEqual(control.handle(self.core, command), ["OK"])
                self.power_up()
                self.assertNotIn(17, {reg for _, reg, _ in self.tick_after(3600)})
                self.assertEqual(self.status(), [(codec.SHORT_WRITE, 17, status + b"\x00")])
                self.assertEqual(self.state()["play"] == "play a1", plays)

    def test_at_once_ends_a_start_under_way(self):
        control.handle(self.core, "start never")
        self.power_up()
        self.packets = []
        self.assertEqual(control.handle(self.core, "start at-once"), ["OK"])
        self.assertEqual([(p.type, p.reg, bytes(p.data)) for p in self.packets],
                         [(codec.SHORT_WRITE, 17, b"\x21\x00")])
        self.assertEqual({reg for _, reg, _ in self.key(0xAC)}, {DRC})

    def test_wrong_settings_are_refused(self):
        for command in ("start", "start after", "start after -1", "start after nan",
                        "start after soon", "start after inf", "start soon", "start never now"):
            with self.subTest(command):
                self.assertEqual(control.handle(self.core, command)[0][:3], "ERR")
        self.power_up()
        self.assertEqual(self.status(), [(codec.SHORT_WRITE, 17, b"\x21\x00")])

    def test_spirels_init_word_is_the_power_up(self):
        """spisim's module takes the init word as its power-up, and then the
        word itself (its page of 5 lines), answered with the home list of the
        module that starts afresh, which has lost the messages it held; a
        host's own write of the page is no power-up, nor is the init word to
        a module that starts at once."""
        page_write = codec.frame(codec.image(codec.SHORT_WRITE, DRC_LINES, b0=0, b1=5))
        cases = [("the init word", "start never", INIT_WORD, True),
                 ("the host's page write", "start never", page_write, False),
                 ("the init word, started at once", "start at-once", INIT_WORD, False)]
        for name, setting, packet, afresh in cases:
            with self.subTest(name):
                self.setUp()
                spi = SpiModule(self.core)
                self.key(0xAC)  # held: no host has asked for it yet
                control.handle(self.core, setting)
                spi.receive(packet)
                self.assertEqual(self.core.navigator.lines, 5)
                self.assertEqual(self.core.start.starting, afresh)
                sent = [codec.parse(codec.unstuff(image))
                        for image in codec.Splitter().feed(b"".join(spi.outbox))]
                views = [bytes(p.data) for p in sent if p.reg == DRC]
                self.assertEqual(len(views), 2 if afresh else 4, "the held view and status")


class LinkFaultTest(CoreCase):
    """The control port's lose and hold: the answer to the next read of a
    register, or to the next DRC key of a code, lost on the link or held
    back a while, everything sent after a held answer waiting behind it
    unless it may be overtaken."""

    STATUS_READ = (codec.SHORT_READ, 17)
    STARTED = (codec.SHORT_WRITE, 17, b"\x21\x00")

    def setUp(self):
        self.now = [100.0]
        self.start_core(clock=lambda: self.now[0])

    def command(self, line):
        self.assertEqual(control.handle(self.core, line), ["OK"], line)

    def key(self, code):
        return self.send(codec.SHORT_WRITE, DRC_CMD, b0=code)

    def tick_after(self, seconds):
        self.now[0] += seconds
        self.packets = []
        self.core.tick()
        return [(packet.type, packet.reg, bytes(packet.data)) for packet in self.packets]

    def log(self):
        return "\n".join(self.core.log)

    def test_a_lost_answer_is_the_next_one_met_and_only_that_one(self):
        """(fault, packets sent first that it lets through, the packet whose
        answer it loses, what the log says)"""
        cases = [
            ("lose read 17", [(codec.SHORT_READ, 37), (codec.SHORT_READ, 0)], self.STATUS_READ,
             "answer to read of reg 17 lost on the link"),
            ("lose read 71", [self.STATUS_READ], (codec.LONG_READ, DRC),
             "answer to read of reg 71 lost on the link"),
            ("lose key 1f", [(codec.SHORT_WRITE, DRC_CMD, b"", 0xAC)],
             (codec.SHORT_WRITE, DRC_CMD, b"", 0x1F), "answer to key 1f lost on the link"),
        ]
        for command, first, lost, logged in cases:
            with self.subTest(command):
                self.setUp()
                self.command(command)
                for packet in first:
                    self.assertTrue(self.send(*packet), packet)
                self.assertEqual(self.send(*lost), [])
                self.assertIn(logged, self.log())
                self.assertTrue(self.send(*lost), "the next one is answered")
                self.assertIsNone(self.core.due_in())

    def test_a_held_answer_goes_out_at_its_time_with_what_waited_behind_it(self):
        self.command("hold read 17 2")
        self.assertEqual(self.send(*self.STATUS_READ), [])
        self.assertIn("answer to read of reg 17 held on the link for 2 s", self.log())
        self.assertEqual(self.key(0xAC), [], "the home list waits behind it")
        self.assertIn("waits on the link behind a held answer", self.log())
        self.assertAlmostEqual(self.core.due_in(), 2)
        self.assertEqual(self.tick_after(1.9), [])
        sent = self.tick_after(0.1)
        self.assertEqual(sent[0], self.STARTED)
        self.assertEqual({reg for _, reg, _ in sent[1:]}, {DRC})
        self.assertIsNone(self.core.due_in())
        self.assertEqual(self.send(*self.STATUS_READ), [self.STARTED], "one answer held")

    def test_a_held_answer_that_may_be_overtaken(self):
        self.command("hold key ac 1 reorder")
        self.assertEqual(self.key(0xAC), [])
        self.assertEqual(self.send(*self.STATUS_READ), [self.STARTED])
        self.assertEqual({reg for _, reg, _ in self.tick_after(1)}, {DRC})

    def test_held_answers_go_out_in_the_order_sent(self):
        self.command("hold read 17 3")
        self.command("hold read 37 1")
        self.send(*self.STATUS_READ)
        self.send(codec.SHORT_READ, 37)
        self.assertEqual(self.tick_after(1), [], "the second waits for the first")
        self.assertEqual([reg for _, reg, _ in self.tick_after(2)], [17, 37])

    def test_a_hold_survives_a_power_up(self):
        """On spirel's link a power-up drops what the module still held, not
        what was on its way to the host."""
        spi = SpiModule(self.core)
        self.command("start after 5")
        self.command("hold read 17 1")
        self.core.receive(codec.frame(codec.image(*self.STATUS_READ)))
        spi.receive(INIT_WORD)
        self.assertTrue(self.core.start.starting)
        spi.outbox.clear()
        self.tick_after(1)
        first = codec.parse(codec.unstuff(spi.outbox[0][:-1]))
        self.assertEqual((first.reg, first.data), (17, b"\x21\x00"))

    def test_a_connection_that_ends_takes_what_was_on_its_way(self):
        self.command("hold read 17 1")
        self.send(*self.STATUS_READ)
        self.core.disconnected()
        self.assertIsNone(self.core.due_in())
        self.assertEqual(self.tick_after(1), [])

    def test_a_fault_waits_for_a_module_that_answers(self):
        self.command("lose read 17")
        self.core.silence(1)
        self.assertEqual(self.send(*self.STATUS_READ), [])
        self.now[0] += 1
        self.assertEqual(self.send(*self.STATUS_READ), [])
        self.assertIn("lost on the link", self.log())

    def test_the_link_command_and_wrong_faults(self):
        self.command("lose key 1f")
        self.command("hold read 17 2")
        self.send(*self.STATUS_READ)
        self.assertEqual(control.handle(self.core, "link"),
                         ["armed: lose the answer to key 1f",
                          "on its way for 2.00 s more: FW reg 17 [21 00]", "OK"])
        for command in ("lose", "lose read", "lose read x", "lose write 17", "lose key 100",
                        "lose read 17 2", "hold read 17", "hold read 17 -1", "hold read 17 nan",
                        "hold read 17 inf", "hold read 17 1 later", "hold key zz 1"):
            with self.subTest(command):
                self.assertEqual(control.handle(self.core, command)[0][:3], "ERR")


class SpiReadAnswerTest(unittest.TestCase):
    """spirel reads the device while it awaits a read's answer: an answer
    that comes late goes out as it comes, until spirel asks with its request
    word again."""

    def test_a_late_answer_goes_out_while_spirel_awaits_it(self):
        for name, asks_again, pushed in (("awaited", False, True),
                                         ("spirel asked again", True, False)):
            with self.subTest(name), temporary_tree("spisim-test-") as root:
                now = [0.0]
                core = ModuleCore(out=io.StringIO(), menu=Menu.from_data(MENU),
                                  clock=lambda: now[0])
                events = []
                front = SpiFrontEnd(root, 0, SpiModule(core),
                                    lambda kind, index, data: events.append((kind, data)))
                try:
                    control.handle(core, "hold read 17 1")
                    front.on_packet(codec.frame(codec.image(codec.SHORT_READ, 17)))
                    if asks_again:
                        front.on_packet(REQUEST_WORD)
                    now[0] += 1
                    core.tick()
                    front.service()
                    sent = [data for kind, data in events if kind == "tx"]
                    self.assertEqual(sent, [bytes([0, 17, 0x21, 0, 0xFF])] if pushed else [])
                    with open(front.line_file) as line:
                        self.assertEqual(line.read().strip(), "0" if pushed else "1")
                finally:
                    front.close()


if __name__ == "__main__":
    unittest.main()
