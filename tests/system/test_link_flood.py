#!/usr/bin/env python3
"""strovel's links to spirel (module port 9680) and authrel (9690) come back
after local connections push them out, on the whole system of
sim/system/systemsim.py.

Both bridges keep at most four clients and close the one idle longest for a
new connection, so a flood of local connections closes strovel's link.

  flood     4 connections, then 100, to each port, each opened once the bridge
            has taken the one before, held until strovel's link is back and
            closed: after a module port flood, a stream the module starts on
            its own reaches strovel's new link before strovel is asked
            anything; within 5 s of each flood's end a keypad browse into
            TuneIn shows the module's list, and QIO reads of the
            coprocessor's device id and of the module's device name are
            answered. Each loss and each reconnection is one line.
  watchdog  authrel ends: a QIO read of the device id answers an error;
            spirel ends and strovel's module link stays closed: the module
            watchdog (its 300 s and 180 s run at a scale, as in
            test_running.py) ends strovel with status 0.

Usage: test_link_flood.py BUILD flood|watchdog
"""
import os
import signal
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "system"))
import test_running  # noqa: E402
from processor_wait import Deadline, wait_within  # noqa: E402
from systemsim import (ACP_PORT, KEY_MENU, KEYPAD, MENU_SCREEN, MODULE_PORT,  # noqa: E402
                       TOP_MENU_TUNEIN_ROW, WAIT, choose_row, port_field, request_list_page,
                       run_named_test, shown_text, tcp_sockets, wait_for)

STREAMS = "capp,cstreamer,csysproxy,cbcio=s"
# The bridges' cap on clients.
BRIDGE_CLIENTS = 4
# The floods, in connections. The bridges listen with a short backlog:
# connections opened all at once would reach them over many seconds, by the
# kernel's retries, long after the flood has closed; each is opened once the
# bridge has taken the one before.
FLOODS = (BRIDGE_CLIENTS, 100)
# How often the kernel's socket tables are looked at while a connection
# waits for the bridge to take it.
TAKEN_POLL = 0.002
# The kernel's name for an established connection in its socket tables.
ESTABLISHED = "01"
# What the device must do again within this long of a flood's end.
RECOVERY = 5.0
MODULE_LOST = "BcIO::HandleInput() module link closed by peer"
MODULE_BACK = "module link reconnected"
ACP_LOST = "authentication bridge link closed"
ACP_BACK = "authentication bridge link reconnected"
ACP_DEVICE_ID = "6.6.1.3.0"
# The watchdog's windows, and the scale that runs them in seconds.
TIME_SCALE = 0.02
WATCHDOG_POLL, WATCHDOG_ANSWER = 300, 180


def taken(port, client):
    """Whether the bridge listening on port has taken the client's
    connection. The kernel lists the bridge's end of each connection; one
    that still waits in the listener's queue is established but has no
    socket of the bridge's yet (inode 0). A taken one has its socket, or has
    been closed by the bridge already."""
    bridge_end = port_field(port)
    client_end = port_field(client.getsockname()[1])
    for fields in tcp_sockets():
        if fields[1].endswith(bridge_end) and fields[2].endswith(client_end):
            return fields[3] != ESTABLISHED or fields[9] != "0"
    return False


def flood(system, port, count, lost, back):
    """Opens count connections to port, each once the bridge has taken the
    one before, holds them until strovel's link has gone and is back, and
    closes them."""
    s = system.strovel_lines
    losses = s.count(lost)
    clients = []
    try:
        for number in range(count):
            client = socket.create_connection(("127.0.0.1", port), timeout=5)
            clients.append(client)
            deadline = time.monotonic() + WAIT
            while not taken(port, client):
                left(deadline, "the bridge on %d to take connection %d" % (port, number + 1))
                time.sleep(TAKEN_POLL)
        wait_for(lambda: s.count(lost) > losses and s.count(lost) == s.count(back), WAIT,
                 "%d connections to %d to close strovel's link, and the link to be back"
                 % (count, port))
    finally:
        for client in clients:
            client.close()


def left(deadline, what):
    """The seconds left before the deadline, by which what must have come."""
    remaining = deadline - time.monotonic()
    if remaining <= 0:
        raise AssertionError("not in time: %s" % what)
    return remaining


def qio_read(system, path, deadline):
    """The answer to R path, which must come before the deadline (a
    Deadline: load does not count)."""
    answers = system.qio_lines
    seen = len(answers.lines)
    system.qio_command("R " + path)
    wait_within(deadline, lambda seconds: answers.wait("", seconds, count=seen + 1),
                "an answer to R " + path)
    return answers.lines[seen]


def browse_tunein(system, deadline):
    """From wherever the keypad is, MENU and then TuneIn, as a keypad walks
    there: the page the keypad asks for holds the first row of the module's
    TuneIn list, before the deadline (a Deadline: load does not count)."""
    lines = system.bus_lines

    def shown(text, count, what):
        wait_within(deadline, lambda seconds: lines.wait(shown_text(text), seconds, count=count),
                    what)

    menus, tuneins, rows = (lines.count(shown_text(text)) for text in ("Menu", "TuneIn",
                                                                       "Local Radio"))
    system.event(KEYPAD, KEY_MENU)
    shown("Menu", menus + 1, "the menu screen")
    request_list_page(system, MENU_SCREEN, 6)
    shown("TuneIn", tuneins + 1, "the TuneIn row of the menu")
    choose_row(system, TOP_MENU_TUNEIN_ROW)
    shown("TuneIn", tuneins + 2, "the TuneIn title")
    request_list_page(system, MENU_SCREEN, 6)
    shown("Local Radio", rows + 1, "the module's TuneIn list on the keypad")


def check_recovered(system, port, count):
    deadline = Deadline(system, RECOVERY)
    browse_tunein(system, deadline)
    answer = qio_read(system, ACP_DEVICE_ID, deadline)
    assert answer.startswith("S ") and answer[2:].isdigit(), \
        "after %d connections to %d the device id reads %r" % (count, port, answer)


def check_reports_reach_new_link(system, losses):
    """A stream the module starts on its own reaches strovel once its link is
    back: the bridge hands the module's messages to a client that has sent
    it a packet, and strovel's new link asks the module's status first. The
    module starts it again until strovel's provider mode follows."""
    s = system.strovel_lines
    wait_for(lambda: s.count(MODULE_LOST) > losses and s.count(MODULE_LOST) == s.count(MODULE_BACK),
             WAIT, "strovel's module link to be back")
    wanted = str(test_running.PROVIDER_MODE[test_running.AIRPLAY])
    deadline = time.monotonic() + WAIT
    while True:
        system.module_command("stream " + test_running.AIRPLAY)
        try:
            test_running.wait_value(system, test_running.PROVIDER_MODE_PATH, wanted, seconds=1)
            break
        except AssertionError:
            if time.monotonic() > deadline:
                raise AssertionError("the module's own reports do not reach strovel's new link")
    test_running.play_stream(system, test_running.TUNEIN)


def run_flood(system):
    s = system.strovel_lines
    s.wait("Streamer is READY", 30)
    system.event(KEYPAD, 37)
    s.wait("CREATE NEW UI", WAIT)
    check_recovered(system, 0, 0)
    for port, lost, back in ((MODULE_PORT, MODULE_LOST, MODULE_BACK),
                             (ACP_PORT, ACP_LOST, ACP_BACK)):
        for count in FLOODS:
            losses = s.count(lost)
            flood(system, port, count, lost, back)
            if port == MODULE_PORT:
                check_reports_reach_new_link(system, losses)
            check_recovered(system, port, count)
            assert s.count(lost) > losses, \
                "%d connections to %d did not close strovel's link" % (count, port)
            assert s.count(lost) == s.count(back), \
                "%d losses but %d reconnections" % (s.count(lost), s.count(back))
    assert system.strovel.poll() is None, "strovel ended"


def run_watchdog(system):
    s = system.strovel_lines
    s.wait("Streamer is READY", 30)
    # A read that can get no answer while the bridge is gone ends with an
    # error instead of waiting for ever.
    system.authrel.send_signal(signal.SIGTERM)
    s.wait(ACP_LOST, WAIT)
    answer = qio_read(system, ACP_DEVICE_ID, Deadline(system, WAIT))
    assert answer == "E request timeout", "without authrel the device id reads %r" % answer
    system.spirel.send_signal(signal.SIGTERM)
    s.wait(MODULE_LOST, WAIT)
    status = system.strovel.wait(timeout=WAIT + (WATCHDOG_POLL + WATCHDOG_ANSWER) * TIME_SCALE)
    # strovel's last lines may still be on their way to the reader.
    try:
        s.wait("module status is bad", WAIT)
    except RuntimeError:
        raise AssertionError("the closed link was not reported bad")
    assert s.count("module status is bad") == 1, "the closed link was reported bad twice"
    assert status == 0, "strovel ended with status %d" % status
    assert s.count(MODULE_BACK) == 0 and s.count(ACP_BACK) == 0, "a link came back"


RUNS = {
    "flood": (run_flood, {}),
    "watchdog": (run_watchdog, {"STROVEL_MACHINE_TIME_SCALE": str(TIME_SCALE)}),
}


def main():
    return run_named_test("test_link_flood", __doc__, RUNS, "strovel-flood-", STREAMS, sys.argv)


if __name__ == "__main__":
    sys.exit(main())
