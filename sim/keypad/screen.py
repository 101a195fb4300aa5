"""What a keypad's display shows, kept from the display messages and screen
events strovel sends it, and drawn as text.

A keypad shows one screen at a time; the screen event (INIT_DISPLAY, its
second data word the screen) switches to it. Display messages fill fields of
a screen, whether it shows or not: messages to the keypad itself, and the
now-playing fields that go to every keypad of the source at once. The menu
screen's rows are fields with a line number. A screen the keypad switches to
starts empty and fills from the messages that follow (its own fields, and for
the menu its rows), except now playing, whose fields come at any time.

Of a list the keypad fetches itself, it asks for a window (a first row and a
number of rows) after reading the list's size; the menu shows where that
window stands in the list. A page the keypad did not ask for (a page key)
comes in the same lines, so its place in the list is not known.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # sim/
from simkit import displaymsg  # noqa: E402

INIT_DISPLAY = 230
NOW_PLAYING, MENU, HELP, INFO = 47, 48, 49, 50
SCREEN_NAMES = {NOW_PLAYING: "now playing", MENU: "menu", HELP: "help", INFO: "info"}
TITLE_FIELD = 15
SOFT_BUTTON_FIELDS = (29, 27)  # the first and the second soft key
# The now-playing fields in the order the screen lists them.
NOW_PLAYING_FIELDS = [(15, "source"), (1, "song"), (2, "artist"), (4, "album"),
                      (7, "channel"), (6, "status"), (11, "shuffle"), (22, "repeat"),
                      (23, "rating")]
# Row attributes: the row the cursor is on, and the row that plays.
HIGHLIGHTED, PLAYING = 26, 33
WIDTH = 34


class KeypadScreen:
    def __init__(self):
        self.current = None
        self.fields = {}  # screen -> {field: text}
        self.rows = {}    # line -> (text, attribute bits) of the menu screen
        self.forget_list()

    def forget_list(self):
        self.list_size = None  # the size of the menu's list, once the keypad read it
        self.window = None     # (first row, number of rows) of the page shown, when known
        self.asking = False    # a window asked for whose rows are still coming

    def show(self, screen):
        """The screen event: the keypad switches to that screen, which starts
        empty until its fields (and a menu's rows) come."""
        self.current = screen
        if screen != NOW_PLAYING:
            self.fields.pop(screen, None)
        if screen == MENU:
            self.rows = {}
            self.forget_list()

    def ask_list(self, first, count):
        """The keypad asks for a window of the menu's list."""
        self.window = (first, count)
        self.asking = True

    def set_list_size(self, size):
        """The answer to the keypad's reading of the list's size."""
        self.list_size = size

    def end_of_list(self):
        """strovel has sent every row of a page."""
        self.asking = False

    def apply(self, data):
        """One display message; False when it does not decode."""
        try:
            items = displaymsg.decode(data)
        except displaymsg.DisplayError:
            return False
        for item in items:
            self.apply_item(item)
        return True

    def apply_item(self, item):
        if item.text is None:
            return
        screen = item.get("screen", self.current)
        if screen == MENU and item.get("line") is not None:
            if not self.asking:
                self.window = None  # a page the keypad did not ask for
            self.rows[item.get("line")] = (item.text, item.attributes)
        else:
            self.fields.setdefault(screen, {})[item.get("field", 0)] = item.text

    # ---- drawing ------------------------------------------------------------------

    def has_content(self):
        """Whether the screen shown has anything on it yet."""
        texts = list(self.fields.get(self.current, {}).values())
        if self.current == MENU:
            texts += [text for text, _ in self.rows.values()]
        return any(text.strip() for text in texts)

    def draw(self):
        """The screen shown, as lines of text; [] before the first screen."""
        if self.current is None:
            return []
        fields = dict(self.fields.get(self.current, {}))
        buttons = [fields.pop(field, "").strip() for field in SOFT_BUTTON_FIELDS]
        name = SCREEN_NAMES.get(self.current, "screen %d" % self.current)
        if self.current == NOW_PLAYING:
            title = "Now Playing"
            body = ["%-8s %s" % (label, fields[field]) for field, label in NOW_PLAYING_FIELDS
                    if fields.get(field, "").strip()]
        else:
            title = fields.pop(TITLE_FIELD, "").strip() or name
            rows = self.row_lines() if self.current == MENU else []
            body = rows + [fields[field] for field in sorted(fields) if fields[field].strip()]
        lines = [title] + ["-"] + (body or [""])
        if self.current == MENU and self.list_size is not None:
            lines += ["-", self.list_position()]
        if any(buttons):
            lines += ["-", "  ".join("[%s]" % text for text in buttons if text)]
        return self.frame(lines, name)

    def list_position(self):
        """Where the page shown stands in the list: "rows 1-6 of 94"."""
        if self.window is None or self.list_size == 0:
            return "%d row%s" % (self.list_size, "" if self.list_size == 1 else "s")
        first, count = self.window
        last = min(first + count, self.list_size)
        return "rows %d-%d of %d" % (first + 1, last, self.list_size)

    def row_lines(self):
        out = []
        for line in sorted(self.rows):
            text, attributes = self.rows[line]
            if not text.strip():
                continue
            mark = ">" if HIGHLIGHTED in attributes else " "
            playing = "  (playing)" if PLAYING in attributes else ""
            out.append("%s %s%s" % (mark, text, playing))
        return out

    @staticmethod
    def frame(lines, name):
        width = max([WIDTH] + [len(line) for line in lines])
        rule = "+" + "-" * (width + 2) + "+"
        top = "+- %s " % name
        out = [top + "-" * (len(rule) - len(top) - 1) + "+"]
        for line in lines:
            out.append(rule if line == "-" else "| %-*s |" % (width, line))
        out.append(rule)
        return out
