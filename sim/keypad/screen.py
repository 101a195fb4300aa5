"""What a keypad's display shows, kept from the display messages and screen
events strovel sends it, and drawn as text.

A keypad shows one screen at a time; the screen event (INIT_DISPLAY, its
second data word the screen) switches to it. Display messages fill fields of
a screen, whether it shows or not: messages to the keypad itself, and the
now-playing fields that go to every keypad of the source at once. The menu
screen's rows are fields with a line number. A screen the keypad switches to
starts empty and fills from the messages that follow (its own fields, and for
the menu its rows), except now playing, whose fields come at any time.

A list comes in one of two ways. Of a list the keypad fetches itself, it
reads the list's size and asks for a window (a first row and a number of
rows), whose rows come with their line in the list; the menu shows where
that window stands. A page the keypad did not ask for (a page key) comes in
the same lines, so its place in the list is not known. A list whose pages
strovel draws itself comes after the list's row count (MM_NUM_AVAILABLE), one
row a field from the top of the screen; the rows' attributes say whether the
page starts or ends the list, and so where it stands when it does. An info
screen's lines carry the same attributes: whether lines come before or after
the page shown.

A text is drawn as a keypad draws it: a line break in it (CR LF, CR or LF)
starts a new line, and no other control character reaches the terminal.
"""
import os
import re
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # sim/
from simkit import displaymsg  # noqa: E402

INIT_DISPLAY = 230
MM_NUM_AVAILABLE = 483  # the row count of a list whose pages strovel draws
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
# Where a page stands: its first and last line on the screen, and the first
# and last line of the whole list or text.
SCREEN_START, SCREEN_END, TEXT_START, TEXT_END = 29, 27, 23, 24
# An info text sent whole, line after line into one field: no page of it.
BLOCK_INFO_FIELD = 30
WIDTH = 34
LINE_BREAK = re.compile(r"\r\n|\r|\n")


class KeypadScreen:
    def __init__(self):
        self.current = None
        self.fields = {}      # screen -> {field: text}
        self.attributes = {}  # screen -> {field: attribute bits}
        self.rows = {}        # line -> (text, attribute bits) of the menu screen
        self.forget_list()

    def forget_list(self):
        self.list_size = None  # the size of the menu's list, once known
        self.window = None     # (first row, number of rows) the keypad asked for, when known
        self.asking = False    # a window asked for whose rows are still coming
        self.page_first = None  # the first line of a page strovel placed by list line

    def show(self, screen):
        """The screen event: the keypad switches to that screen, which starts
        empty until its fields (and a menu's rows) come."""
        self.current = screen
        if screen != NOW_PLAYING:
            self.fields.pop(screen, None)
            self.attributes.pop(screen, None)
        if screen == MENU:
            self.rows = {}
            self.forget_list()

    def ask_list(self, first, count):
        """The keypad asks for a window of the menu's list."""
        self.window = (first, count)
        self.asking = True
        self.page_first = None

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
            if SCREEN_START in item.attributes:
                # A page strovel draws itself, placed by list line: it starts here.
                self.rows = {}
                self.page_first = item.get("line")
            elif not self.asking and self.page_first is None:
                self.window = None  # a page the keypad did not ask for
            self.rows[item.get("line")] = (item.text, item.attributes)
        else:
            field = item.get("field", 0)
            fields = self.fields.setdefault(screen, {})
            attributes = self.attributes.setdefault(screen, {})
            if screen == MENU and field < TITLE_FIELD and SCREEN_START in item.attributes:
                # A page strovel draws itself, one row a field: it starts here.
                for row in [row for row in fields if row < TITLE_FIELD]:
                    del fields[row]
                    attributes.pop(row, None)
            fields[field] = item.text
            attributes[field] = item.attributes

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
        buttons = [" ".join(text_lines(fields.pop(field, ""))).strip()
                   for field in SOFT_BUTTON_FIELDS]
        name = SCREEN_NAMES.get(self.current, "screen %d" % self.current)
        footer = None
        if self.current == NOW_PLAYING:
            title = ["Now Playing"]
            body = [line for field, label in NOW_PLAYING_FIELDS if fields.get(field, "").strip()
                    for line in labelled(label, fields[field])]
        else:
            title = text_lines(fields.pop(TITLE_FIELD, "").strip() or name)
            rows = []
            if self.current == MENU:
                page = self.page_rows(fields)
                rows = self.row_lines(self.rows) + self.row_lines(page)
                if self.list_size is not None:
                    footer = self.list_position(page)
            elif self.current == INFO:
                footer = more_text(*self.more_lines(INFO))
            body = rows + [line for field in sorted(fields) if fields[field].strip()
                           for line in text_lines(fields[field])]
        lines = title + ["-"] + (body or [""])
        if footer:
            lines += ["-", footer]
        if any(buttons):
            lines += ["-", "  ".join("[%s]" % text for text in buttons if text)]
        return self.frame(lines, name)

    def page_rows(self, fields):
        """The rows of a page strovel draws itself one a field, taken out of
        fields: {field: (text, attribute bits)}."""
        attributes = self.attributes.get(MENU, {})
        return {field: (fields.pop(field), attributes.get(field, set()))
                for field in sorted(fields) if field < TITLE_FIELD}

    def more_lines(self, screen):
        """Whether lines come before and after the page of the screen, as
        its attributes say (None when they say nothing)."""
        attributes = [bits for field, bits in self.attributes.get(screen, {}).items()
                      if field != BLOCK_INFO_FIELD]
        above = below = None
        if any(SCREEN_START in bits for bits in attributes):
            above = not any(TEXT_START in bits for bits in attributes)
        if any(SCREEN_END in bits for bits in attributes):
            below = not any(TEXT_END in bits for bits in attributes)
        return above, below

    def list_position(self, page):
        """Where the page shown stands in the list, "rows 1-6 of 94", or
        the list's size and what its attributes say of the rows around it."""
        size = self.list_size
        first, shown = None, 0
        if page:
            shown = sum(1 for text, _ in page.values() if text.strip())
            above, below = self.more_lines(MENU)
            if above is False:
                first = 0
            elif below is False:
                first = max(0, size - shown)
        elif self.page_first is not None:
            first = self.page_first
            shown = sum(1 for text, _ in self.rows.values() if text.strip())
        elif self.window is not None:
            first, shown = self.window
        if first is None or size == 0 or shown == 0:
            count = "%d row%s" % (size, "" if size == 1 else "s")
            more = more_text(*self.more_lines(MENU)) if page else ""
            return "%s, %s" % (count, more) if more else count
        return "rows %d-%d of %d" % (first + 1, min(first + shown, size), size)

    @staticmethod
    def row_lines(rows):
        out = []
        for key in sorted(rows):
            text, attributes = rows[key]
            if not text.strip():
                continue
            mark = ">" if HIGHLIGHTED in attributes else " "
            playing = "  (playing)" if PLAYING in attributes else ""
            first, *more = text_lines(text)
            out.append("%s %s%s" % (mark, first, playing))
            out += ["  " + line for line in more]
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


def more_text(above, below):
    """The words for lines before and after a page ("more above and
    below"), or "" for none."""
    parts = [side for side, more in (("above", above), ("below", below)) if more]
    return "more " + " and ".join(parts) if parts else ""


def text_lines(text):
    """A text as the lines a keypad draws it in: a line break starts a new
    line (one at the very end adds no empty line), and every other control
    character shows as its escape, a tab as a blank."""
    lines = LINE_BREAK.split(text)
    if len(lines) > 1 and not lines[-1]:
        lines.pop()
    return [visible(line) for line in lines]


def visible(text):
    """The text with no control character left to act on a terminal: a tab
    becomes a blank, any other shows as its escape (\\x1b)."""
    return "".join(" " if char == "\t" else "\\x%02x" % ord(char)
                   if unicodedata.category(char) == "Cc" else char for char in text)


def labelled(label, text):
    """A now-playing field's lines: the first after its label, the rest
    under the first."""
    return ["%-8s %s" % (label if index == 0 else "", line)
            for index, line in enumerate(text_lines(text))]
