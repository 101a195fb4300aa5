#!/usr/bin/env python3
"""The module's answers to strovel's requests, when something else takes them
or the module goes down before it answers, on the whole system of
sim/system/systemsim.py.

  reader   a local program connects to the module port (9680) and reads,
           sending nothing: a keypad browse into TuneIn shows the module's
           list within 5 s while it stays and after it leaves, and the
           program receives nothing.
  sender   a local program connects to the module port, sends one read of
           register 72 and then neither reads nor sends while it stays: a
           keypad browse into TuneIn shows the module's list within 5 s while
           it stays (strovel's request takes the answers back) and after it
           leaves, when spirel holds no connection but strovel's.
  timeout  a station plays; while the module holds back what it sends, MENU
           asks for the browse view and a local program sends the module a
           packet after strovel's request, so the view goes to the local
           program, which leaves; once strovel's task has timed out (its
           timers run at a scale, as in test_running.py), a browse into
           TuneIn shows the module's list within 5 s.
  power    a keypad chooses TuneIn while the module is silent; once the
           module has left the choice unanswered, the board powers down and
           up again (as test_power_browse.py does): MENU then draws the menu
           within 2 s.

Usage: test_module_answers.py BUILD reader|sender|timeout|power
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
                       run_named_test, shown_text, sockets_in_state, wait_for,
                       wait_keypad_quiet)
from simkit.quilcodec import address_text  # noqa: E402
from test_link_flood import browse_tunein  # noqa: E402
from test_power_browse import power_cycle  # noqa: E402
from processor_wait import Deadline, Stopwatch, wait_within  # noqa: E402

STREAMS = "capp,cstreamer,csysproxy,csignal,cstrmtask,cbcio=s"
# How soon a browse must show the module's list, and MENU the menu.
BROWSE_SECONDS = 5
MENU_SECONDS = 2
# A short write of a register strovel does not use, as a local tool may send.
UNUSED_REGISTER_WRITE = bytes([0x00, 0x09, 0x00, 0x00, 0xFF])
# A short read of register 72, the one packet of the sender run.
COMMAND_REGISTER_READ = bytes([0x01, 0x48, 0x00, 0x00, 0xFF])
# Connection states in the kernel's socket table: established, and closed by
# the client while the server still holds its end.
ESTABLISHED, CLOSE_WAIT, LAST_ACK = "01", "08", "09"
# The timeout run's timers: strovel's 60 s browse time-out takes 6 s.
TIME_SCALE = 0.1
TASK_TIMED_OUT = "===== TASK T/O"
# The station the walk into TuneIn plays and its list (sim/module/menu.json).
STATION, STATION_LIST = "Harbour FM", "Local Radio"
# The end of a browse view on the link, and in the module's packet lines.
BROWSE_VIEW_END = b"</view>"
VIEW_SENT = "</view>"
# The silence that leaves a choice unanswered.
SILENCE_SECONDS = 3
UNANSWERED = "module 0: silent, not answered"
COMMAND_DONE = "module 0: OK"


def send_to_module(system, connection, packet):
    """Sends the packet on a connection to the module port and waits until
    the module's SPI stand-in reports it."""
    at_module = "rx 0 " + packet.hex(" ")
    seen = system.module_lines.count(at_module)
    connection.sendall(packet)
    system.module_lines.wait(at_module, WAIT, count=seen + 1)


def park_module_messages(system, parked):
    """Holds back (or releases) everything the module sends, by the SPI
    stand-in's park switch (sim/spirel/spisim.py); done once a module
    command sent after it is answered, the stand-in taking its input in
    order."""
    done = system.module_lines.count(COMMAND_DONE)
    system.spisim.stdin.write(("park 0 %d\n" % parked).encode())
    system.module_command("state")
    system.module_lines.wait(COMMAND_DONE, WAIT, count=done + 1)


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

    def send(self, system, packet):
        send_to_module(system, self.connection, packet)

    def wait_for(self, text, what):
        """Until the bytes received hold the text."""
        with self.changed:
            if not self.changed.wait_for(lambda: text in self.received, WAIT):
                raise RuntimeError("%s did not come to the local program" % what)

    def leave(self):
        self.connection.shutdown(socket.SHUT_RDWR)
        self.connection.close()
        self.reader.join(WAIT)


class SilentSender:
    """A local program on the module port that sends one packet and then
    neither reads nor sends while it stays."""

    def __init__(self, system, packet):
        self.connection = socket.create_connection(("127.0.0.1", MODULE_PORT), timeout=5)
        send_to_module(system, self.connection, packet)

    def leave(self):
        self.connection.close()


def only_strovel_connected():
    """Whether spirel holds one connection on the module port, strovel's,
    and none that a client has closed."""
    return (len(sockets_in_state(MODULE_PORT, ESTABLISHED)) == 1
            and not sockets_in_state(MODULE_PORT, CLOSE_WAIT)
            and not sockets_in_state(MODULE_PORT, LAST_ACK))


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
    browse_tunein(system, Deadline(system, BROWSE_SECONDS))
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


def run_sender(system):
    create_keypad_ui(system)
    program = SilentSender(system, COMMAND_REGISTER_READ)
    browse_in_time(system, "while a local program that sent once stays")
    browse_in_time(system, "again")
    program.leave()
    wait_for(only_strovel_connected, WAIT, "spirel to close the local program's connection")
    browse_in_time(system, "after the local program left")
    assert system.running("spirel"), "spirel ended"


def run_timeout(system):
    create_keypad_ui(system)
    check_top_menu(system)
    check_provider_walk(system)  # the module shows its play view
    wait_keypad_quiet(system)
    program = LocalProgram()
    timeouts = system.strovel_lines.count(TASK_TIMED_OUT)
    # MENU opens the list of the station that plays; its rows are the
    # module's, in its browse view.
    titles = system.bus_lines.count(shown_text(STATION_LIST))
    system.event(KEYPAD, KEY_MENU)
    system.bus_lines.wait(shown_text(STATION_LIST), WAIT, count=titles + 1)
    # The module's view waits until the local program has sent after
    # strovel's request: the view then goes to the local program.
    park_module_messages(system, True)
    views = system.module_lines.count(VIEW_SENT)
    request_list_page(system, MENU_SCREEN, 6)
    system.module_lines.wait(VIEW_SENT, WAIT, count=views + 1)
    program.send(system, UNUSED_REGISTER_WRITE)
    park_module_messages(system, False)
    program.wait_for(BROWSE_VIEW_END, "the module's browse view")
    program.leave()
    system.strovel_lines.wait(TASK_TIMED_OUT, WAIT, count=timeouts + 1)
    wait_keypad_quiet(system)
    # The keypad has left for now playing meanwhile; MENU opens the list of
    # the station that plays again, and the page shows its stations.
    deadline = Deadline(system, BROWSE_SECONDS)
    titles, rows = (keypad_frames(system, text) for text in (STATION_LIST, STATION))
    system.event(KEYPAD, KEY_MENU)
    wait_within(deadline, lambda seconds: wait_keypad_frames(system, STATION_LIST, titles + 1,
                                                             seconds), "the station's list")
    request_list_page(system, MENU_SCREEN, 6)
    wait_within(deadline, lambda seconds: wait_keypad_frames(system, STATION, rows + 1, seconds),
                "the list's stations")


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
    stopwatch = Stopwatch(system)  # the time a loaded machine did not stretch
    system.event(KEYPAD, KEY_MENU)
    try:
        system.bus_lines.wait(shown_text("Menu"), MENU_SECONDS + WAIT, count=menus + 1)
    except RuntimeError:
        raise AssertionError("MENU did not draw the menu of the power cycle")
    assert stopwatch.seconds() < MENU_SECONDS, (
        "MENU drew the menu %.2f s after the power cycle (and %.2f s waiting for a processor)"
        % (stopwatch.seconds(), stopwatch.load()))


RUNS = {
    "reader": (run_reader, {}),
    "sender": (run_sender, {}),
    "timeout": (run_timeout, {"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)}),
    "power": (run_power, {}),
}


def main():
    return run_named_test("test_module_answers", __doc__, RUNS, "strovel-answers-", STREAMS,
                          sys.argv)


if __name__ == "__main__":
    sys.exit(main())
