"""What a keypad's display shows, kept from the display messages and screen
events strovel sends it, and drawn as text.

A keypad shows one screen at a time; the screen event (INIT_DISPLAY, its
second data word the screen) switches to it. Display messages fill fields of
a screen, whether it shows or not: messages to the keypad itself, and the
now-playing fields that go to every keypad of the source at once. The menu
screen's rows are fields with a line number; a new menu starts empty.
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

    def show(self, screen):
        """The screen event: the keypad switches to that screen; a menu
        starts without rows until its rows come."""
        self.current = screen
        if screen == MENU:
            self.rows = {}
            self.fields.pop(MENU, None)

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
            self.rows[item.get("line")] = (item.text, item.attributes)
        else:
            self.fields.setdefault(screen, {})[item.get("field", 0)] = item.text

    # ---- drawing ------------------------------------------------------------------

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
            body = self.row_lines() + [fields[field] for field in sorted(fields)
                                       if fields[field].strip()]
        lines = [title] + ["-"] + (body or [""])
        if any(buttons):
            lines += ["-", "  ".join("[%s]" % text for text in buttons if text)]
        return self.frame(lines, name)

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
