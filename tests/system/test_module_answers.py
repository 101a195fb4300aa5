#!/usr/bin/env python3
"""The module's answers to strovel's requests, when something else takes them
or the module goes down before it answers, on the whole system of
sim/system/systemsim.py.

  reader   a local program connects to the module port (9680) and reads,
           sending nothing: a keypad browse into TuneIn shows the module's
           list within 5 s while it stays and after it leaves, and the
           program receives nothing.
  timeout  a station plays; a local program that has sent the module a read
           takes the answer to the browse view MENU asks for, and leaves;
           once strovel's task has timed out (its timers run at a scale, as
           in test_running.py), a browse into TuneIn shows the module's list
           within 5 s.
  power    a keypad chooses TuneIn while the module is silent; once the
           module has left the choice unanswered, the board powers down and
           up again (as test_power_browse.py does): MENU then draws the menu
           within 2 s.

Usage: test_module_answers.py BUILD reader|timeout|power
"""
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
from systemsim import (KEY_MENU, KEYPAD, MENU_SCREEN, MODULE_PORT, TOP_MENU_TUNEIN_ROW,  # noqa: E402
                       WAIT, check_provider_walk, check_top_menu, choose_row, request_list_page,
                       run_named_test, shown_text, wait_keypad_quiet)
from simkit.quilcodec import address_text  # noqa: E402
from test_link_flood import browse_tunein, left  # noqa: E402
from test_power_browse import power_cycle  # noqa: E402

STREAMS = "capp,cstreamer,csysproxy,csignal,cstrmtask,cbcio=s"
# How soon a browse must show the module's list, and MENU the menu.
BROWSE_SECONDS = 5
MENU_SECONDS = 2
# A short read of the module's device status, as a local tool may send.
DEVICE_STATUS_READ = bytes([0x01, 0x11, 0x00, 0x00, 0xFF])
# The timeout run's timers: strovel's 60 s browse time-out takes 6 s.
TIME_SCALE = 0.1
TASK_TIMED_OUT = "===== TASK T/O"
# The station the walk into TuneIn plays and its list (sim/module/menu.json).
STATION, STATION_LIST = "Harbour FM", "Local Radio"
# The module's answer to the read, and the end of a browse view on the link.
DEVICE_STATUS_ANSWER = bytes([0x00, 0x11])
BROWSE_VIEW_END = b"</view>"
# The silence that leaves a choice unanswered.
SILENCE_SECONDS = 3
UNANSWERED = "module 0: silent, not answered"
COMMAND_DONE = "module 0: OK"


class LocalProgram:
    """A local program on the module port: it reads everything the port
    sends it, and sends only what it is told to."""

    def __init__(self):
        self.connection = socket.create_connection(("127.0.0.1", MODULE_PORT), timeout=5)
        self.connection.settimeout(None)
        self.received = bytearray()
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                data = self.connection.recv(4096)
            except OSError:
                data = b""
            with self.changed:
                if not data:
                    self.changed.notify_all()
                    return
                self.received += data
                self.changed.notify_all()

    def ask_device_status(self):
        """Sends the read and waits for the module's answer, which comes
        here once this program has sent a packet."""
        self.connection.sendall(DEVICE_STATUS_READ)
        self.wait_for(DEVICE_STATUS_ANSWER, "the module's device status")

    def wait_for(self, text, what):
        """Until the bytes received hold the text."""
        with self.changed:
            if not self.changed.wait_for(lambda: text in self.received, WAIT):
                raise RuntimeError("%s did not come to the local program" % what)

    def leave(self):
        self.connection.shutdown(socket.SHUT_RDWR)
        self.connection.close()
        self.reader.join(WAIT)


def keypad_frames(system, text):
    """The frames sent to the keypad that show the text (the now-playing
    fields for every keypad of the source show it too)."""
    to_keypad = "%s <- " % address_text(KEYPAD)
    return sum(1 for line in system.bus_lines.lines
               if to_keypad in line and shown_text(text) in line)


def wait_keypad_frames(system, text, count, seconds):
    lines = system.bus_lines
    with lines.changed:
        if not lines.changed.wait_for(lambda: keypad_frames(system, text) >= count, seconds):
            raise AssertionError("the keypad was not shown %r in time" % text)


def create_keypad_ui(system):
    s = system.strovel_lines
    s.wait("Streamer is READY", 30)
    system.event(KEYPAD, 37)
    s.wait("CREATE NEW UI", WAIT)


def browse_in_time(system, what):
    browse_tunein(system, time.monotonic() + BROWSE_SECONDS)
    wait_keypad_quiet(system)
    print("browsed into TuneIn %s" % what, flush=True)


def run_reader(system):
    create_keypad_ui(system)
    program = LocalProgram()
    browse_in_time(system, "while a local program reads the module port")
    browse_in_time(system, "again")
    program.leave()
    assert not program.received, \
        "a program that only reads received %d bytes of the module's" % len(program.received)
    browse_in_time(system, "after the local program left")


def run_timeout(system):
    create_keypad_ui(system)
    check_top_menu(system)
    check_provider_walk(system)  # the module shows its play view
    wait_keypad_quiet(system)
    program = LocalProgram()
    program.ask_device_status()
    timeouts = system.strovel_lines.count(TASK_TIMED_OUT)
    # MENU opens the list of the station that plays; its rows are the
    # module's, in its browse view.
    titles = system.bus_lines.count(shown_text(STATION_LIST))
    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(shown_text(STATION_LIST), WAIT, count=titles + 1)
    request_list_page(system, MENU_SCREEN, 6)
    program.wait_for(BROWSE_VIEW_END, "the module's browse view")
    program.leave()
    system.strovel_lines.wait(TASK_TIMED_OUT, WAIT, count=timeouts + 1)
    wait_keypad_quiet(system)
    # The keypad has left for now playing meanwhile; MENU opens the list of
    # the station that plays again, and the page shows its stations.
    deadline = time.monotonic() + BROWSE_SECONDS
    titles, rows = (keypad_frames(system, text) for text in (STATION_LIST, STATION))
    system.event(KEYPAD, KEY_MENU)
    wait_keypad_frames(system, STATION_LIST, titles + 1, left(deadline, "the station's list"))
    request_list_page(system, MENU_SCREEN, 6)
    wait_keypad_frames(system, STATION, rows + 1, left(deadline, "the list's stations"))


def run_power(system):
    create_keypad_ui(system)
    s = system.strovel_lines
    menus = system.bus_lines.count(shown_text("Menu"))
    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(shown_text("Menu"), WAIT, count=menus + 1)
    request_list_page(system, MENU_SCREEN, 6)
    system.bus_lines.wait(shown_text("TuneIn"), WAIT)
    wait_keypad_quiet(system)

    answered = system.module_lines.count(COMMAND_DONE)
    system.module_command("silence %d" % SILENCE_SECONDS)
    system.module_lines.wait(COMMAND_DONE, WAIT, count=answered + 1)
    unanswered = system.module_lines.count(UNANSWERED)
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    s.wait("Streamer::selectItem()", WAIT)
    # A user switches off while the choice waits for the module's answer.
    system.module_lines.wait(UNANSWERED, WAIT, count=unanswered + 1)
    power_cycle(system)

    menus = system.bus_lines.count(shown_text("Menu"))
    system.event(KEYPAD, KEY_MENU)
    try:
        system.bus_lines.wait(shown_text("Menu"), MENU_SECONDS, count=menus + 1)
    except RuntimeError:
        raise AssertionError("MENU did not draw the menu within %d s of the power cycle"
                             % MENU_SECONDS)


RUNS = {
    "reader": (run_reader, {}),
    "timeout": (run_timeout, {"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)}),
    "power": (run_power, {}),
}


def main():
    return run_named_test("test_module_answers", __doc__, RUNS, "strovel-answers-", STREAMS,
                          sys.argv)


if __name__ == "__main__":
    sys.exit(main())
