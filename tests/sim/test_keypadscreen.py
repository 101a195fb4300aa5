"""Display messages as the keypad stand-in decodes them (the bytes are those
strovel sends, as seen on the bus), and the keypad's display drawn as text
from them."""
import os
import sys
import unittest

SIM_DIR = os.environ.get("SIM_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "sim"))
sys.path.insert(0, SIM_DIR)
sys.path.insert(0, os.path.join(SIM_DIR, "system"))
from simkit import displaymsg  # noqa: E402
from simkit import quilcodec as qc  # noqa: E402
from keypad import screen as ks  # noqa: E402
import systemsim  # noqa: E402


def message(text):
    return bytes.fromhex(text)


# A menu row: screen 48, field 0, line 1, item 1, instance 1, attributes
# (bits 0 and 26: a row that opens a list, under the cursor), text "Party".
ROW = message("60 01 30 05 00 09 01 0d 01 11 01 1b 80 00 00 20 1c 05 50 61 72 74 79")
# The menu's title: field 15 of screen 48, attribute bit 30.
TITLE = message("60 01 30 05 0f 11 01 1b 00 00 00 02 1c 04 4d 65 6e 75")


def display_message(screen, field, text, attributes=(), line=None):
    """One item in the TLV form, as strovel sends it: screen, field, line
    when given, instance 1, the attribute bits in five bytes, the text."""
    body = bytes([0x01, screen, 0x05, field])
    if line is not None:
        body += bytes([0x09, line])
    body += bytes([0x11, 1])
    if attributes:
        bits = bytearray(5)
        for bit in attributes:
            bits[bit // 8] |= 0x80 >> (bit % 8)
        body += bytes([0x18, 5]) + bits
    return bytes([0x60]) + body + bytes([0x1C, len(text)]) + text.encode("latin-1")


def footer(drawn):
    """The line under the body of a drawn screen, or None."""
    rules = [index for index, line in enumerate(drawn) if line.startswith("+-")]
    return drawn[rules[2] + 1][2:-2].strip() if len(rules) > 3 else None


class DecodeTest(unittest.TestCase):
    def test_items_of_each_form(self):
        cases = [
            ("a list row", ROW,
             [({"screen": 48, "field": 0, "line": 1, "item": 1, "instance": 1}, {0, 26}, "Party")]),
            ("a now-playing field with a word value", message("60 01 2f 05 01 11 01 22 c8 00 1c 02 48 69"),
             [({"screen": 47, "field": 1, "instance": 1, "word": 200}, set(), "Hi")]),
            ("a two-byte line and an empty text",
             message("60 0a 2c 01 1c 00"), [({"line": 300}, set(), "")]),
            ("five attribute bytes with their length", message("60 18 05 00 00 00 00 40 1c 01 41"),
             [({}, {33}, "A")]),
            ("two items in one message", message("60 05 01 1c 01 41 05 02 1c 01 42"),
             [({"field": 1}, set(), "A"), ({"field": 2}, set(), "B")]),
            ("an element of an unknown id is skipped", message("60 25 09 05 03 1c 01 43"),
             [({"field": 3}, set(), "C")]),
            ("the legacy field form", message("40 81 03 48 69 00"),
             [({"field": 1, "screen": 3, "word": 200}, set(), "Hi")]),
            ("the legacy row form", message("53 01 30 02 00 00 00 07 00 52 00"),
             [({"instance": 3, "field": 1, "screen": 48, "line": 2, "item": 7}, {0}, "R")]),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                items = displaymsg.decode(data)
                self.assertEqual(expected,
                                 [(item.numbers, item.attributes, item.text) for item in items])

    def test_malformed_messages_are_refused(self):
        cases = [
            ("empty", b""),
            ("an unknown kind", message("30 01 02")),
            ("a tag in the last byte", message("60 05")),
            ("a value cut short", message("60 0b 01")),
            ("a text longer than the message", message("60 1c 05 41")),
            ("more attribute bytes than bits", message("60 18 25" + " 00" * 37)),
        ]
        for name, data in cases:
            with self.subTest(name):
                with self.assertRaises(displaymsg.DisplayError):
                    displaymsg.decode(data)


class ScreenTest(unittest.TestCase):
    def test_menu_shows_title_rows_and_the_highlighted_row(self):
        screen = ks.KeypadScreen()
        screen.show(ks.MENU)
        self.assertTrue(screen.apply(TITLE))
        screen.apply(message("60 01 30 05 00 09 00 0d 00 11 01 1c 0b 4e 6f 77 20 50 6c 61 79 69 6e 67"))
        screen.apply(ROW)
        # A padding row of one blank is not drawn.
        screen.apply(message("60 01 30 05 00 09 02 0d 02 11 01 1c 01 20"))
        self.assertEqual(["+- menu -----------------------------+",
                          "| Menu                               |",
                          "+------------------------------------+",
                          "|   Now Playing                      |",
                          "| > Party                            |",
                          "+------------------------------------+"], screen.draw())

    def test_a_new_menu_starts_without_the_old_rows(self):
        screen = ks.KeypadScreen()
        screen.show(ks.MENU)
        screen.apply(ROW)
        screen.show(ks.MENU)
        screen.apply(message("60 01 30 05 0f 11 01 1c 06 54 75 6e 65 49 6e"))
        self.assertNotIn("Party", "\n".join(screen.draw()))
        self.assertIn("| TuneIn ", "\n".join(screen.draw()))

    def test_now_playing_keeps_fields_sent_to_every_keypad_before_it_shows(self):
        screen = ks.KeypadScreen()
        screen.apply(message("60 01 2f 05 01 11 01 22 c8 00 1c 0a 48 61 72 62 6f 75 72 20 46 4d"))
        screen.apply(message("60 01 2f 05 06 11 01 1c 07 53 54 4f 50 50 45 44"))
        screen.apply(message("60 01 2f 05 04 11 01 22 c8 00 1c 00"))  # an empty album is left out
        self.assertEqual([], screen.draw())  # no screen shown yet
        screen.show(ks.NOW_PLAYING)
        self.assertEqual(["+- now playing ----------------------+",
                          "| Now Playing                        |",
                          "+------------------------------------+",
                          "| song     Harbour FM                |",
                          "| status   STOPPED                   |",
                          "+------------------------------------+"], screen.draw())

    def test_info_screen_shows_its_soft_buttons_last(self):
        screen = ks.KeypadScreen()
        screen.show(ks.INFO)
        for field, text in ((29, "OK"), (4, "Line one"), (27, "Cancel"), (15, "About")):
            body = bytes([0x60, 0x01, ks.INFO, 0x05, field, 0x1C, len(text)]) + text.encode()
            screen.apply(body)
        drawn = screen.draw()
        self.assertEqual("| About ", drawn[1][:8])
        self.assertEqual("| Line one ", drawn[3][:11])
        self.assertEqual("| [OK]  [Cancel] ", drawn[-2][:17])

    def test_an_info_screen_shows_only_its_own_fields_once_they_come(self):
        # Party's menu, then Start Party opens an info screen.
        screen = ks.KeypadScreen()
        screen.show(ks.MENU)
        screen.apply(ROW)
        screen.apply(message("60 01 30 05 00 09 02 0d 02 11 01 1c 05 4b 69 74 63 68"))
        screen.show(ks.INFO)
        self.assertFalse(screen.has_content())  # its fields come a second later
        for field, text in ((15, "Start Sharing?"), (4, "Press OK to start sharing.")):
            screen.apply(bytes([0x60, 0x01, ks.INFO, 0x05, field, 0x1C, len(text)]) + text.encode())
        self.assertTrue(screen.has_content())
        self.assertEqual(["+- info -----------------------------+",
                          "| Start Sharing?                     |",
                          "+------------------------------------+",
                          "| Press OK to start sharing.         |",
                          "+------------------------------------+"], screen.draw())

    def test_a_menu_shows_where_the_page_it_asked_for_stands(self):
        rows = [message("60 01 30 05 00 09 %02x 0d %02x 11 01 1c 01 41" % (line, line))
                for line in range(6)]
        cases = [
            # (name, window asked for, list size, a page turn after it, position line)
            ("a long list's first page", (0, 6), 94, False, "rows 1-6 of 94"),
            ("a list shorter than the window", (0, 6), 2, False, "rows 1-2 of 2"),
            ("a page the keypad did not ask for", (0, 6), 94, True, "94 rows"),
            ("an empty list", (0, 6), 0, False, "0 rows"),
            ("no size read: no position", None, None, False, None),
        ]
        for name, window, size, page_turn, position in cases:
            with self.subTest(name):
                screen = ks.KeypadScreen()
                screen.show(ks.MENU)
                screen.apply(TITLE)
                if window is not None:
                    screen.ask_list(*window)
                if size is not None:
                    screen.set_list_size(size)
                for row in rows[:min(6, size or 0)]:
                    screen.apply(row)
                screen.end_of_list()
                if page_turn:
                    for row in rows:
                        screen.apply(row)
                drawn = screen.draw()
                if position is None:
                    self.assertFalse([line for line in drawn if " of " in line or "rows" in line])
                else:
                    self.assertEqual(["+" + "-" * 36 + "+", "| %-34s |" % position, drawn[-1]],
                                     drawn[-3:])

    def test_a_page_strovel_draws_shows_its_marks_and_where_it_stands(self):
        first, last_line, start, end = ks.TEXT_START, ks.SCREEN_END, ks.SCREEN_START, ks.TEXT_END
        cases = [
            # (name, list size, [(text, attributes)] in the fields from 0, position)
            ("the first page of a long list", 94,
             [("Alto Lounge", {start, first, ks.HIGHLIGHTED}), ("Blue Note Hour", set()),
              ("Cool Jazz 1", set()), ("Cool Jazz 2", set()), ("Cool Jazz 3", {last_line})],
             "rows 1-5 of 94"),
            ("a page between the first and the last", 94,
             [("Cool Jazz 4", {start}), ("Cool Jazz 5", set()), ("Cool Jazz 6", set()),
              ("Cool Jazz 7", set()), ("Cool Jazz 8", {last_line})],
             "94 rows, more above and below"),
            ("the last page, filled up with blanks", 7,
             [("vTuner", {start}), ("Media Server", {ks.PLAYING}), ("", set()), ("", set()),
              ("", {last_line, end})],
             "rows 6-7 of 7"),
            ("a last page that fills the screen", 10,
             [("F", {start}), ("G", set()), ("H", set()), ("I", set()), ("J", {last_line, end})],
             "rows 6-10 of 10"),
            ("an empty list", 0,
             [("--- empty ---", {start, first})] + [("", set())] * 3 + [("", {last_line, end})],
             "0 rows"),
        ]
        for name, size, page, position in cases:
            with self.subTest(name):
                screen = ks.KeypadScreen()
                screen.show(ks.MENU)
                screen.apply(TITLE)
                screen.set_list_size(size)
                # A page before it leaves nothing behind.
                screen.apply(display_message(ks.MENU, 0, "Old", {start}))
                for field, (text, attributes) in enumerate(page):
                    screen.apply(display_message(ks.MENU, field, text, attributes))
                drawn = screen.draw()
                self.assertEqual(position, footer(drawn))
                body = [line[2:-2].rstrip() for line in drawn[3:3 + sum(1 for t, _ in page if t)]]
                self.assertEqual(["%s %s%s" % (">" if ks.HIGHLIGHTED in attributes else " ", text,
                                               "  (playing)" if ks.PLAYING in attributes else "")
                                  for text, attributes in page if text], body)

    def test_a_page_placed_by_list_line_shows_where_it_stands(self):
        screen = ks.KeypadScreen()
        screen.show(ks.MENU)
        screen.set_list_size(94)
        for line in range(10, 15):
            screen.apply(display_message(ks.MENU, 0, "Row %d" % line,
                                         {ks.SCREEN_START} if line == 10 else set(), line=line))
        self.assertEqual("rows 11-15 of 94", footer(screen.draw()))

    def test_an_info_screen_says_where_more_lines_are(self):
        start, end, text_start, text_end = (ks.SCREEN_START, ks.SCREEN_END, ks.TEXT_START,
                                            ks.TEXT_END)
        cases = [
            ("the whole text", {start, text_start}, {end, text_end}, None),
            ("its first page", {start, text_start}, {end}, "more below"),
            ("its last page", {start}, {end, text_end}, "more above"),
            ("a page between", {start}, {end}, "more above and below"),
        ]
        for name, first_line, last_line, position in cases:
            with self.subTest(name):
                screen = ks.KeypadScreen()
                screen.show(ks.INFO)
                screen.apply(display_message(ks.INFO, 15, "Error"))
                for field, text, attributes in ((4, "one", first_line), (5, "two", set()),
                                                (8, "three", set()), (10, "four", last_line)):
                    screen.apply(display_message(ks.INFO, field, text, attributes))
                self.assertEqual(position, footer(screen.draw()))

    def test_a_text_is_drawn_as_a_keypad_draws_it(self):
        cases = [
            # (name, screen, field, text, the lines it is drawn in)
            ("the error screen's CR LF", ks.INFO, 4, "Error 105\r\nUnable to browse content.",
             ["Error 105", "Unable to browse content."]),
            ("a lone CR or LF", ks.INFO, 4, "one\rtwo\nthree", ["one", "two", "three"]),
            ("an empty line between two breaks", ks.INFO, 4, "one\n\ntwo", ["one", "", "two"]),
            ("a break at the end adds no line", ks.INFO, 4, "Error 105\r", ["Error 105"]),
            ("other control characters escaped", ks.INFO, 4, "a\x1b[2Jb\x07\x00\x9b",
             ["a\\x1b[2Jb\\x07\\x00\\x9b"]),
            ("a tab as a blank", ks.INFO, 4, "a\tb", ["a b"]),
            ("a now-playing field under its label", ks.NOW_PLAYING, 1, "Harbour FM\r\nLive",
             ["song     Harbour FM", "         Live"]),
            ("a menu row under its mark", ks.MENU, 0, "Harbour FM\r\nLive",
             ["  Harbour FM", "  Live"]),
        ]
        for name, screen_id, field, text, lines in cases:
            with self.subTest(name):
                screen = ks.KeypadScreen()
                screen.show(screen_id)
                screen.apply(display_message(screen_id, field, text))
                drawn = screen.draw()
                body = [line[2:-2].rstrip() for line in drawn[3:-1]]
                self.assertEqual(lines, body)
                self.assertEqual({len(drawn[0])}, {len(line) for line in drawn})
        # A title breaks as a text does; a soft button's label stays on its
        # one line, its break a blank.
        screen = ks.KeypadScreen()
        screen.show(ks.INFO)
        for field, text in ((ks.TITLE_FIELD, "Error\r\n105"), (29, "O\nK")):
            screen.apply(display_message(ks.INFO, field, text))
        drawn = screen.draw()
        self.assertEqual(["Error", "105", "-", "[O K]"],
                         [line[2:-2].strip() if line.startswith("|") else "-"
                          for line in drawn[1:4] + drawn[-2:-1]])

    def test_a_message_that_does_not_decode_changes_nothing(self):
        screen = ks.KeypadScreen()
        screen.show(ks.MENU)
        screen.apply(ROW)
        before = screen.draw()
        self.assertFalse(screen.apply(message("60 1c 05 41")))
        self.assertEqual(before, screen.draw())


class ConsoleTest(unittest.TestCase):
    """What make run's console takes from the frames strovel sends the keypad."""

    def frame(self, source_path, data):
        body = qc.set_body(systemsim.ANSWER_PATH, source_path, data)
        return qc.decode(qc.encode(systemsim.KEYPAD, systemsim.STROVEL, qc.SET, body))

    def test_the_answer_to_the_list_size_is_the_size_not_a_display_message(self):
        system = systemsim.System(root=None, build=None, console=set())
        system.screen.show(ks.MENU)
        system.screen.ask_list(0, 6)
        shown = []
        original, systemsim.show = systemsim.show, lambda name, text: shown.append(text)
        try:
            system.watch_display(self.frame(systemsim.LIST_SIZE, bytes([0x5E, 0, 0, 0])))
            system.watch_display(self.frame(systemsim.DISPLAY_PATH, TITLE))
        finally:
            systemsim.show = original
        self.assertEqual([], shown)
        self.assertEqual(94, system.screen.list_size)
        self.assertIn("| rows 1-6 of 94 ", "\n".join(system.screen.draw()))

    def test_answers_to_the_other_device_show_on_one_line(self):
        def event(target, event_id, data2=0):
            body = qc.event_body((1, 0), (1, 0), event_id, 0, data2)
            return qc.encode(target, systemsim.STROVEL, qc.EVENT, body)
        capability = qc.set_body(systemsim.ANSWER_PATH, systemsim.DISPLAY_PATH,
                                 display_message(0, 0, "L", {28}))
        cases = [
            ("ECHO_REPLY", event(systemsim.BROADCAST_ADDRESS, systemsim.ECHO_REPLY),
             ["strovel answers ECHO_REPLY to 0:0:127"]),
            ("the capability text",
             qc.encode(systemsim.SYSTEM_DISPLAY, systemsim.STROVEL, qc.SET, capability),
             ['strovel answers the capability text "L" to 125:0:121']),
            ("a now-playing field is no answer",
             qc.encode(systemsim.SYSTEM_DISPLAY, systemsim.STROVEL, qc.SET,
                       qc.set_body(systemsim.ANSWER_PATH, systemsim.DISPLAY_PATH,
                                   display_message(ks.NOW_PLAYING, 1, "Harbour FM"))), []),
        ]
        for name, wire, expected in cases:
            with self.subTest(name):
                system = systemsim.System(root=None, build=None, console=set())
                shown = []
                original, systemsim.show = systemsim.show, lambda who, text: shown.append(text)
                try:
                    system.bus_frame(wire)
                finally:
                    systemsim.show = original
                self.assertEqual(expected, shown)

    def test_the_row_count_strovel_sends_is_the_lists_size(self):
        system = systemsim.System(root=None, build=None, console=set())
        system.screen.show(ks.MENU)
        body = qc.event_body((1, 0), (1, 0), ks.MM_NUM_AVAILABLE, 0, 94)
        system.watch_display(qc.decode(qc.encode(systemsim.KEYPAD, systemsim.STROVEL, qc.EVENT,
                                                 body)))
        self.assertEqual(94, system.screen.list_size)


if __name__ == "__main__":
    unittest.main()
