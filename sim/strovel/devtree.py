#!/usr/bin/env python3
"""A device tree (DEVICE_ROOT) for strovel's variable tree: the stand-in
ifconfig and online-update scripts of sim/strovel/device, and the sysfs GPIO
files of the hardware id switch and the input trigger.

  python3 sim/strovel/devtree.py ROOT [--hwid N] [--switch VALUE]

fills ROOT (made when missing) and prints it; strovel then runs with
DEVICE_ROOT=ROOT."""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from simkit.devtree import make_device_tree, make_gpio_line  # noqa: E402

# First GPIO of the four-line hardware id switch per hardware id.
ID_SWITCH_FIRST_GPIO = {0: 81, 1: 85, 2: 92}
ID_SWITCH_LINES = 4
TRIGGER_GPIO = 33
STAND_INS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "device")


def fill(root, hwid, switch):
    make_device_tree(root)
    shutil.copytree(STAND_INS, root, dirs_exist_ok=True)
    first = ID_SWITCH_FIRST_GPIO[hwid]
    for bit in range(ID_SWITCH_LINES):
        make_gpio_line(root, first + bit, "in", str((switch >> bit) & 1))
    make_gpio_line(root, TRIGGER_GPIO, "in", "0")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--hwid", type=int, default=0, choices=sorted(ID_SWITCH_FIRST_GPIO))
    parser.add_argument("--switch", type=int, default=1, help="value of the id switch (0..15)")
    args = parser.parse_args()
    fill(args.root, args.hwid, args.switch & 0xF)
    print(args.root)


if __name__ == "__main__":
    main()
