#!/usr/bin/env python3
"""Simulated streaming module on 127.0.0.1, where the module bridge daemon
would offer module <index>: the link on port 9680 + index, a control port for
scripts (one command a line; "help" lists them) on 9780 + index. Port 0 picks
a free port. --menu names the menu file (sim/module/menu.json by default;
the README's section on the simulated module describes the format). Prints
"module port N" and "control port N" first, then one line for every packet
that crosses the link (none with --quiet)."""
import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from module.core import DEFAULT_MENU, ModuleCore  # noqa: E402
from module.menu import Menu, MenuError  # noqa: E402
from module.tcp import TcpFrontEnd  # noqa: E402

MODULE_PORT_BASE = 9680
CONTROL_PORT_BASE = 9780


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--index", type=int, default=0, help="module index (default 0)")
    parser.add_argument("--port", type=int, help="link port (default 9680 + index)")
    parser.add_argument("--control-port", type=int, help="control port (default 9780 + index)")
    parser.add_argument("--menu", default=DEFAULT_MENU, help="menu file (JSON)")
    parser.add_argument("--quiet", action="store_true",
                        help="print only the two port lines (the log command still has every packet)")
    args = parser.parse_args()
    try:
        menu = Menu.load(args.menu)
    except MenuError as error:
        parser.error(str(error))
    port = MODULE_PORT_BASE + args.index if args.port is None else args.port
    control_port = CONTROL_PORT_BASE + args.index if args.control_port is None else args.control_port

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    core = ModuleCore(out=open(os.devnull, "w") if args.quiet else None, menu=menu)
    front = TcpFrontEnd(core, port, control_port)
    print("module port %d" % front.port, flush=True)
    print("control port %d" % front.control_port, flush=True)
    try:
        front.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
