"""The simulated module's own menu: the lists it browses, its cursor, what it
plays, and the DRC views it sends after each key.

A menu file is JSON (see sim/README.md for the format):

  {"home": "home",
   "sources": {"3": "radio", "26": "pandora"},
   "lists": {"home": {"title": "Home", "scrid": "89", "cbid": 0,
                      "rows": [{"text": "Internet Radio", "open": "radio"}]},
             "radio": {"title": "Internet Radio", "scrid": "102.1", "cbid": 3,
                       "rows": [{"text": "Jazz FM", "play": true, "id": "901"},
                                {"text": "Station {n}", "count": 60, "play": true}]}}}

A list may name an "options" list: Right Arrow on the play view of one of its
rows opens that list (the service's play options, such as Pandora's), and a
"stream_type": the file type byte (hex text, "24" TuneIn) the module reports
in register 81 as a row of that list, or of a list entered from it, starts
to play.

The module keeps a stack of levels (list, cursor, first line shown). Lines
per page come from register 73 (40 until written). After a key that changes
the list the module sends the browse view, then a status update carrying the
list position; both are separate DRC messages.
"""
import json
from xml.sax.saxutils import escape, quoteattr

DEFAULT_LINES = 40

# DRC keys (register 72).
KEY_ESC = 0x1E
KEY_REFRESH = 0x1F
KEY_SCROLL_UP_N, KEY_SCROLL_DOWN_N = 0x21, 0x22
KEY_LEFT, KEY_SCROLL_UP, KEY_RIGHT, KEY_SCROLL_DOWN, KEY_ENTER = 0x25, 0x26, 0x27, 0x28, 0x29
KEY_LIKE, KEY_DISLIKE = 0x2D, 0x2E
KEY_JUMP, KEY_GOTO, KEY_SEARCH = 0x99, 0x9A, 0x9B
KEY_AP_START, KEY_AP_STOP = 0x9D, 0x9F
KEY_HOME = 0xAC
KEY_NEXT, KEY_PREVIOUS, KEY_STOP, KEY_PLAY_PAUSE = 0xB0, 0xB1, 0xB2, 0xB3
KEY_INFORMATION = 0xBA
KEY_REPEAT_TOGGLE, KEY_REPEAT, KEY_SHUFFLE, KEY_MUTE = 0xC0, 0xC6, 0xC7, 0xC8
KEY_SHUFFLE_TOGGLE = 0xDC
KEY_AIRPLAY = (0xDE, 0xDF, 0xE1, 0xE2)
KEY_MUTE_TOGGLE = 0xF1
SEARCH_TEXT_START = 0x7A

# A row's stream when the menu file names none: its URL from the row's id,
# and the MIME type code the module reports for a radio stream.
DEFAULT_STREAM_URL = "http://radio.example/stream/%s"
DEFAULT_STREAM_MIME = 3
# A row that starts from its list reports its play time once, this many
# seconds in (a host takes a stream that has played so long as listened to,
# and stores it for a restore); a module reports it every second, the
# stand-in only this once.
ROW_PLAY_TIME = 5

# Keys followed by one argument byte and ESC, and keys followed by one
# argument byte alone.
ARG_AND_ESC = (KEY_JUMP, KEY_GOTO, KEY_SCROLL_UP_N, KEY_SCROLL_DOWN_N)
ARG_ONLY = (KEY_MUTE, KEY_SHUFFLE, KEY_REPEAT)

PANDORA_CBID = 26
TUNEIN_CBID = 24
# Pandora's prompts: a search text typed while one shows answers it.
STATION_SEARCH_PROMPT = (232, "PandoraSearch Waiting for search string")
RENAME_PROMPT = (232, "PandoraRenameFunction")
SEARCH_SENT = (498, "Searching")
STATION_SAVED = (499, "Station Saved")
# TuneIn's favourite mark in the play view: rated 1 when added, 0 when
# removed.
FAVORITE_RATINGS = {KEY_LIKE: "1", KEY_DISLIKE: "0"}
UNABLE_TO_BROWSE = (131, "Unable To Browse")
# The screens a module shows when a service's server is out of reach (the
# connection down, the server lost), and their text.
SERVER_ERROR_SCREENS = (80, 81)
SERVER_UNREACHABLE = ("Unable to communicate with Server. Please check network settings and "
                      "try again.")
LIKED = "Pandora will play more music like this"
BANNED = "This track won't play again on this station"


class MenuError(ValueError):
    """A menu file that cannot be used."""


class Row:
    def __init__(self, text, flags="", uid="", opens=None, playable=False, artist="", album="",
                 message=None, url="", mime=DEFAULT_STREAM_MIME):
        self.text = text
        self.flags = flags
        self.uid = uid
        self.opens = opens
        self.playable = playable
        self.artist = artist
        self.album = album
        self.message = message  # (screen id, text) shown when entered
        self.url = url  # the stream a playable row plays
        self.mime = mime


class MenuList:
    def __init__(self, name, title, scrid="102", cbid=0, rows=None, options=None,
                 stream_type=None):
        self.name = name
        self.title = title
        self.scrid = str(scrid)
        self.cbid = cbid
        self.rows = rows or []
        self.options = options  # the list Right Arrow opens from the play view
        # The file type its rows report as they start, None when it names none.
        self.stream_type = stream_type


def _stream_type(name, entry):
    """A list's stream file type: a hex text of one byte, or None."""
    text = entry.get("stream_type")
    if text is None:
        return None
    try:
        value = int(text, 16)
    except (TypeError, ValueError):
        value = -1
    if not 0 <= value <= 0xFF:
        raise MenuError("list %s: stream_type %r is not a hex byte" % (name, text))
    return value


def _rows(name, entries):
    rows = []
    for entry in entries:
        if not isinstance(entry, dict) or not isinstance(entry.get("text"), str):
            raise MenuError("list %s: a row needs a text" % name)
        count = int(entry.get("count", 1))
        for n in range(1, count + 1):
            number = len(rows) + 1
            text = entry["text"].replace("{n}", str(n))
            playable = bool(entry.get("play", False))
            opens = entry.get("open")
            flags = entry.get("flags", "p" if playable else ("d" if opens else ""))
            uid = str(entry.get("id", "%s-%d" % (name, number)))
            if count > 1:
                uid = uid.replace("{n}", str(n)) if "{n}" in uid else "%s-%d" % (name, number)
            message = entry.get("message")
            if message is not None:
                message = (int(message["scrid"]), str(message["text"]))
            url = str(entry.get("url", "")) or DEFAULT_STREAM_URL % uid
            rows.append(Row(text, flags, uid, opens, playable, entry.get("artist", ""),
                            entry.get("album", ""), message, url,
                            int(entry.get("mime", DEFAULT_STREAM_MIME))))
    return rows


class Menu:
    def __init__(self, lists, home, sources):
        self.lists = lists
        self.home = home
        self.sources = sources

    @classmethod
    def from_data(cls, data):
        try:
            lists = {name: MenuList(name, entry.get("title", name), entry.get("scrid", "102"),
                                    int(entry.get("cbid", 0)), _rows(name, entry.get("rows", [])),
                                    entry.get("options"), _stream_type(name, entry))
                     for name, entry in data["lists"].items()}
            home = data.get("home", "home")
            sources = {int(cbid): name for cbid, name in data.get("sources", {}).items()}
        except (KeyError, TypeError, ValueError, AttributeError) as error:
            raise MenuError("menu: %s" % error)
        for name in [home] + list(sources.values()) + [
                row.opens for menu_list in lists.values() for row in menu_list.rows if row.opens] + [
                menu_list.options for menu_list in lists.values() if menu_list.options]:
            if name not in lists:
                raise MenuError("menu: no list %s" % name)
        return cls(lists, home, sources)

    @classmethod
    def load(cls, path):
        """The menu of a file; MenuError, naming the file, when it cannot be
        read or used."""
        try:
            with open(path, encoding="utf-8") as source:
                data = json.load(source)
        except OSError as error:
            raise MenuError("menu %s: %s" % (path, error.strerror or error))
        except ValueError as error:  # not JSON, or not UTF-8 text
            raise MenuError("menu %s: %s" % (path, error))
        try:
            return cls.from_data(data)
        except MenuError as error:
            raise MenuError("menu %s: %s" % (path, str(error).removeprefix("menu: ")))


class Level:
    def __init__(self, menu_list):
        self.list = menu_list
        self.cursor = 0   # 0-based row under the cursor
        self.top = 0      # first row shown

    def move(self, lines, count):
        """Moves the cursor, stopping at the list's ends; the window follows
        as little as it must."""
        if not self.list.rows:
            return
        self.cursor = max(0, min(len(self.list.rows) - 1, self.cursor + count))
        if self.cursor < self.top:
            self.top = self.cursor
        elif self.cursor >= self.top + lines:
            self.top = self.cursor - lines + 1


class Navigator:
    """The module's menu state; every operation returns the DRC messages to
    send, in order."""

    def __init__(self, menu, note=lambda line: None):
        self.note = note
        # Told (title, URL, MIME type code) whenever a stream starts, before
        # the views that show it.
        self.stream_started = lambda title, url, mime: None
        # Told the stream file type as a row of a service that names one
        # starts from its list, before the stream itself.
        self.stream_type_started = lambda stream_type: None
        # The module's clock, in seconds.
        self.clock = lambda: 0.0
        self.lines = DEFAULT_LINES
        self.play_state = "empty"
        self.playing = None       # (list, row index)
        self.playing_stream_type = None  # the file type of its service, if named
        # When the row that plays started from its list, until its play time
        # is reported; None for a stream by URL.
        self.row_started_at = None
        self.shuffle = False
        self.repeat = ""          # "", "all" or "one"
        self.muted = False
        self.busy = False
        self.ap_mode = False
        self.showing = "browse"   # the view the module shows: browse, play or msg
        self.message = None
        self.pending = []         # the key sequence being collected
        self.ratings = {}         # TuneIn favourite marks by row id
        # Data faults for the next status update.
        self.drop_listpos = False
        self.cut_next_view = False
        self.refuse_next_stream = False
        # The next choice of a playable row never arrives, as a key lost
        # with the host's link.
        self.lose_next_choice = False
        # The title of the list whose next browse view shows no rows while
        # its list position still counts them (a short answer).
        self.hide_rows_of = None
        self.set_menu(menu)

    def set_menu(self, menu):
        self.menu = menu
        self.stack = [Level(menu.lists[menu.home])]
        self.playing = None
        self.play_state = "empty"

    def restart(self):
        """The module starts afresh after a power-up: its home list shows,
        nothing plays, and a key sequence begun is forgotten."""
        self.stack = [Level(self.menu.lists[self.menu.home])]
        self.playing = None
        self.playing_stream_type = None
        self.row_started_at = None
        self.play_state = "empty"
        self.showing = "browse"
        self.message = None
        self.pending = []

    @property
    def level(self):
        return self.stack[-1]

    # -- keys ------------------------------------------------------------
    def key(self, code):
        """One key write of register 72; sequences are collected until
        complete."""
        if self.pending:
            return self.continue_sequence(code)
        if code in ARG_AND_ESC or code in ARG_ONLY or code == KEY_SEARCH:
            self.pending = [code]
            return []
        return self.single_key(code)

    def continue_sequence(self, code):
        self.pending.append(code)
        first = self.pending[0]
        if first in ARG_ONLY:
            argument, self.pending = self.pending[1], []
            return self.argument_key(first, argument)
        if first in ARG_AND_ESC:
            if len(self.pending) < 3:
                return []
            argument, end, self.pending = self.pending[1], self.pending[2], []
            if end != KEY_ESC:
                self.note("key sequence 0x%02x 0x%02x without ESC, ignored" % (first, argument))
                return []
            return self.argument_key(first, argument)
        # Search: an optional key, 0x7a, the text, ESC.
        if code != KEY_ESC:
            return []
        sequence, self.pending = self.pending[1:-1], []
        if SEARCH_TEXT_START not in sequence:
            self.note("search without its text start, ignored")
            return []
        text = bytes(sequence[sequence.index(SEARCH_TEXT_START) + 1:]).decode("latin-1")
        return self.search(text)

    def single_key(self, code):
        if code == KEY_HOME:
            self.stack = [Level(self.menu.lists[self.menu.home])]
            return self.list_changed()
        if code == KEY_LEFT:
            if self.showing == "msg":
                self.showing = "browse"
                self.message = None
                return self.list_changed()
            if len(self.stack) > 1:
                self.stack.pop()
            return self.list_changed()
        if code in (KEY_RIGHT, KEY_ENTER):
            return self.enter()
        if code == KEY_SCROLL_DOWN:
            return self.scroll(1)
        if code == KEY_SCROLL_UP:
            return self.scroll(-1)
        if code == KEY_REFRESH:
            return self.refreshed_view()
        if code == KEY_INFORMATION:
            if self.showing == "play":
                return self.list_changed()
            self.showing = "play"
            return [self.play_view()]
        if code == KEY_PLAY_PAUSE:
            if self.playing is not None:
                self.play_state = "pause" if self.play_state == "play" else "play"
            return [self.status_update()]
        if code == KEY_STOP:
            self.playing = None
            self.play_state = "empty"
            # A play view on show empties with the stream.
            shown = [self.play_view()] if self.showing == "play" else []
            return shown + [self.status_update()]
        if code in (KEY_NEXT, KEY_PREVIOUS):
            return self.skip(1 if code == KEY_NEXT else -1)
        if code in (KEY_LIKE, KEY_DISLIKE):
            if self.playing is not None and self.playing[0].cbid == TUNEIN_CBID:
                self.ratings[self.playing_uid()] = FAVORITE_RATINGS[code]
                return [self.play_view()]
            if self.playing is None or self.playing[0].cbid != PANDORA_CBID:
                self.note("feedback without a Pandora track, ignored")
                return []
            return [self.show_message(499, LIKED if code == KEY_LIKE else BANNED)]
        if code == KEY_SHUFFLE_TOGGLE:
            self.shuffle = not self.shuffle
            return [self.status_update()]
        if code == KEY_REPEAT_TOGGLE:
            self.repeat = {"": "all", "all": "one", "one": ""}[self.repeat]
            return [self.status_update()]
        if code == KEY_MUTE_TOGGLE:
            self.muted = not self.muted
            return []
        if code in (KEY_AP_START, KEY_AP_STOP):
            self.ap_mode = code == KEY_AP_START
            self.note("access point mode %s" % ("on" if self.ap_mode else "off"))
            return [self.status_update()]
        if code in KEY_AIRPLAY:
            self.note("AirPlay key 0x%02x" % code)
            return []
        self.note("key 0x%02x not known, ignored" % code)
        return []

    def argument_key(self, code, argument):
        if code == KEY_JUMP:
            return self.jump(chr(argument))
        if code == KEY_GOTO:
            return self.goto(argument)
        if code == KEY_SCROLL_DOWN_N:
            return self.scroll(argument)
        if code == KEY_SCROLL_UP_N:
            return self.scroll(-argument)
        if code == KEY_MUTE:
            self.muted = argument == ord("1")
            return []
        if code == KEY_SHUFFLE:
            self.shuffle = argument == ord("1")
            return [self.status_update()]
        self.repeat = {ord("A"): "all", ord("R"): "one"}.get(argument, "")
        return [self.status_update()]

    # -- what the keys do ------------------------------------------------
    def enter(self):
        if self.showing == "play" and self.playing is not None and self.playing[0].options:
            self.stack.append(Level(self.menu.lists[self.playing[0].options]))
            return self.list_changed()
        level = self.level
        if not level.list.rows:
            return self.list_changed()
        row = level.list.rows[level.cursor]
        if row.message is not None:
            return [self.show_message(*row.message)]
        if row.opens:
            self.stack.append(Level(self.menu.lists[row.opens]))
            return self.list_changed()
        if row.playable:
            if self.lose_next_choice:
                self.lose_next_choice = False
                self.note("the choice of %s is lost" % row.text)
                return []
            self.play_row((level.list, level.cursor), self.service_stream_type())
            # The list moves on to the chosen row, then the play view shows.
            self.showing = "play"
            return [self.browse_view(), self.play_view(), self.status_update()]
        return self.list_changed()

    def service_stream_type(self):
        """The stream file type of the list shown or, when it names none, of
        the nearest list it was entered from (the service's own list)."""
        return next((level.list.stream_type for level in reversed(self.stack)
                     if level.list.stream_type is not None), None)

    def play_row(self, playing, stream_type):
        """A row starts from its list (chosen, Next, Previous): the module
        reports its service's stream file type, when named, before the
        stream, and its play time once it has played ROW_PLAY_TIME."""
        self.playing_stream_type = stream_type
        if stream_type is not None:
            self.stream_type_started(stream_type)
        self.play(playing)
        self.row_started_at = self.clock()

    def play(self, playing):
        """A stream starts: the row (list, index) plays and becomes the
        module's current stream."""
        self.playing = playing
        self.play_state = "play"
        self.row_started_at = None
        row = playing[0].rows[playing[1]]
        self.stream_started(row.text, row.url, row.mime)

    def play_stream(self, title, url, mime=DEFAULT_STREAM_MIME):
        """The host asks for a stream by its URL (registers 78 to 80). The
        stream of the row that plays, asked for again (as the host's resume
        after power-up does), goes on as that row: its list's title (the
        channel), service and play id stay. Any other plays as a list of its
        own, without a play id."""
        if self.refuse_next_stream:
            self.refuse_next_stream = False
            self.note("stream %s does not play" % url)
            return []
        if self.playing is not None and self.playing[0].rows[self.playing[1]].url == url:
            self.play(self.playing)
        else:
            stream = MenuList("stream", "", rows=[Row(title, "p", "", playable=True, url=url, mime=mime)])
            self.playing_stream_type = None
            self.play((stream, 0))
        self.showing = "play"
        return [self.play_view(), self.status_update()]

    def goto(self, cbid):
        name = self.menu.sources.get(cbid)
        if name is None:
            return [self.show_message(*UNABLE_TO_BROWSE)]
        self.stack = [Level(self.menu.lists[self.menu.home]), Level(self.menu.lists[name])]
        return self.list_changed()

    def scroll(self, count):
        self.level.move(self.lines, count)
        return self.list_changed()

    def jump(self, letter):
        """The cursor goes to the first row starting with the letter (or the
        first after it in the alphabet, or the last row); that row heads the
        page shown."""
        rows = self.level.list.rows
        if not rows:
            return self.list_changed()
        wanted = letter.lower()
        index = next((i for i, row in enumerate(rows) if row.text[:1].lower() >= wanted), len(rows) - 1)
        self.level.cursor = index
        self.level.top = index
        return self.list_changed()

    def skip(self, step):
        if self.playing is None:
            return [self.status_update()]
        menu_list, index = self.playing
        playable = [i for i, row in enumerate(menu_list.rows) if row.playable]
        position = playable.index(index) if index in playable else 0
        self.play_row((menu_list, playable[(position + step) % len(playable)]),
                      self.playing_stream_type)
        return [self.play_view(), self.status_update()]

    def search(self, text):
        """A search text: the rename prompt takes it as the playing station's
        new name; anywhere else it lists every row with the text (Pandora
        first shows that it searches)."""
        if self.showing == "msg" and self.message == RENAME_PROMPT:
            if self.playing is not None:
                self.playing[0].title = text
            return [self.show_message(*STATION_SAVED)]
        pandora = self.level.list.cbid == PANDORA_CBID
        views = [self.show_message(*SEARCH_SENT)] if pandora else []
        self.message = None
        found = [Row(row.text, row.flags, row.uid, row.opens, row.playable, row.artist, row.album,
                     url=row.url, mime=row.mime)
                 for menu_list in self.menu.lists.values() for row in menu_list.rows
                 if text and text.lower() in row.text.lower()]
        if not found:
            found = [Row("No results for %s" % text)]
        self.stack.append(Level(MenuList("search", "Search Results", "102", self.level.list.cbid, found)))
        return views + self.list_changed()

    def set_lines(self, lines):
        """Register 73: the lines of a page; the module answers with its
        page in the new size."""
        self.lines = max(1, lines)
        level = self.level
        if level.cursor >= level.top + self.lines:
            level.top = level.cursor - self.lines + 1
        return self.list_changed()

    # -- injections ------------------------------------------------------
    def show_message(self, scrid, text):
        self.showing = "msg"
        self.message = (scrid, text)
        lines = [line.strip() for line in text.split("|")]
        body = "".join('<text id="line%d">%s</text>' % (i, escape(line)) for i, line in enumerate(lines))
        return '<view id="msg"><text id="scrid">%d</text>%s</view>' % (scrid, body)

    def lose_server(self, scrid):
        """The service's server is out of reach: the stream stops, as it
        does on a module, and the module shows its message."""
        self.playing = None
        self.play_state = "empty"
        self.row_started_at = None
        self.note("the server is out of reach: the stream stops")
        return [self.show_message(scrid, SERVER_UNREACHABLE), self.status_update()]

    def dialog(self, title, lines):
        rows = [Row(line) for line in lines]
        self.stack.append(Level(MenuList("dialog", title, "102", self.level.list.cbid, rows)))
        return self.list_changed()

    def set_busy(self, busy):
        self.busy = busy
        return [self.status_update()]

    def shrink(self, count):
        """The current list loses its rows beyond count, as a list the module
        refreshed shorter; ValueError, changing nothing, when the row that
        plays would go."""
        level = self.level
        # The views read the playing row from its list, so it stays there.
        if self.playing is not None and self.playing[0] is level.list and self.playing[1] >= count:
            least = self.playing[1] + 1
            raise ValueError("row %d plays: the list keeps at least %d rows" % (least, least))
        level.list.rows = level.list.rows[:max(0, count)]
        level.cursor = max(0, min(level.cursor, len(level.list.rows) - 1))
        level.top = min(level.top, level.cursor)
        return self.list_changed()

    # -- views -----------------------------------------------------------
    def list_changed(self):
        self.showing = "browse"
        return [self.browse_view(), self.status_update()]

    def refreshed_view(self):
        """Refresh View: the view shown, sent again, and the status with
        it, whatever the view: a host whose link was down learns both."""
        shown = self.current_view()
        return shown if shown[-1].startswith('<update id="status">') else shown + [self.status_update()]

    def current_view(self):
        if self.showing == "msg" and self.message is not None:
            return [self.show_message(*self.message)]
        if self.showing == "play":
            return [self.play_view()]
        return self.list_changed()

    def browse_view(self):
        level = self.level
        menu_list = level.list
        shown = menu_list.rows[level.top:level.top + self.lines]
        if self.hide_rows_of is not None and menu_list.title == self.hide_rows_of:
            self.hide_rows_of = None
            shown = []
        parts = ['<view id="browse"><text id="title">%s</text><text id="scrid">%s</text>'
                 '<text id="cbid">%d</text>' % (escape(menu_list.title), escape(menu_list.scrid), menu_list.cbid)]
        for n, row in enumerate(shown):
            index = level.top + n
            flags = row.flags
            if index == level.cursor:
                flags += "s"
            if self.playing == (menu_list, index):
                flags += "+"
            flag = " flag=%s" % quoteattr(flags) if flags else ""
            parts.append('<text id="line%d"%s>%s</text>' % (n, flag, escape(row.text)))
            if row.uid:
                parts.append('<text id="uID%d">%s</text>' % (n, escape(row.uid)))
        parts.append("</view>")
        return "".join(parts)

    def play_view(self):
        if self.playing is None:
            return '<view id="play"><text id="track"></text></view>'
        menu_list, index = self.playing
        row = menu_list.rows[index]
        rating = self.ratings.get(row.uid)
        rating = '<text id="rating">%s</text>' % rating if rating is not None else ""
        return ('<view id="play"><text id="track">%s</text><text id="channel">%s</text>'
                '<text id="artist">%s</text><text id="album">%s</text>%s</view>'
                % (escape(row.text), escape(menu_list.title), escape(row.artist), escape(row.album),
                   rating))

    def play_time_due_in(self):
        """Seconds until the row that plays reports its play time (0 when
        due), or None when nothing is to be reported."""
        if self.row_started_at is None:
            return None
        return max(0.0, self.row_started_at + ROW_PLAY_TIME - self.clock())

    def stream_replaced(self):
        """Another kind of stream took the row's place (an AirPlay sender,
        a party): the row reports no play time."""
        self.row_started_at = None

    def play_time_views(self):
        """The play update with the row's play time once it is due: sent
        while the row plays with its play view on show (a play update on a
        list would stand for the play view); the row reports it once,
        whether sent or not."""
        if self.play_time_due_in() != 0:
            return []
        self.row_started_at = None
        if self.playing is None or self.play_state != "play" or self.showing != "play":
            return []
        return ['<update id="play"><value id="timep">%d</value></update>' % ROW_PLAY_TIME]

    def playing_text(self):
        if self.playing is None:
            return ""
        menu_list, index = self.playing
        return menu_list.rows[index].text

    def playing_uid(self):
        if self.playing is None:
            return ""
        menu_list, index = self.playing
        return menu_list.rows[index].uid

    def status_update(self):
        level = self.level
        count = len(level.list.rows)
        if self.drop_listpos:
            self.drop_listpos = False
            listpos = '<value id="listpos"/>'
        else:
            listpos = '<value id="listpos" max="%d">%d</value>' % (count, level.cursor + 1 if count else 0)
        uid = self.playing_uid()
        cbid = self.playing[0].cbid if self.playing is not None else level.list.cbid
        return ('<update id="status"><icon id="play">%s</icon>'
                '<icon id="shuffle">%s</icon><icon id="repeat"%s>%s</icon>'
                '<icon id="curPlayId" text=%s>%s</icon><text id="cbid">%d</text>'
                '<value id="busy">%d</value>%s</update>'
                % (self.play_state, "shuffle" if self.shuffle else "off",
                   ' text="all"' if self.repeat == "all" else "", "repeat" if self.repeat else "off",
                   quoteattr(uid), "id" if uid else "", cbid, 1 if self.busy else 0, listpos))

    def state(self):
        """Lines describing the module's menu state, for the control port."""
        lines = ["path %s" % " ".join(level.list.name for level in self.stack),
                 "listpos %d of %d" % (self.level.cursor + 1, len(self.level.list.rows)),
                 "first shown %d" % (self.level.top + 1),
                 "lines per page %d" % self.lines,
                 "showing %s" % self.showing,
                 "play %s %s" % (self.play_state, self.playing_uid() or "-"),
                 "busy %d" % self.busy]
        return lines
