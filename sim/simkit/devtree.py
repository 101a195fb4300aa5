"""Device trees for a program run with DEVICE_ROOT: sysfs GPIO files and
pseudo-terminals linked where the program opens its devices."""
import contextlib
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import tty

from . import treeusers


def make_device_tree(root):
    """The folders every tree has: sys/class/gpio with its export file, and dev."""
    gpio = os.path.join(root, "sys", "class", "gpio")
    os.makedirs(gpio, exist_ok=True)
    os.makedirs(os.path.join(root, "dev"), exist_ok=True)
    open(os.path.join(gpio, "export"), "a").close()


def make_gpio_line(root, number, direction, level):
    """A GPIO line's sysfs files in the tree; returns its value file."""
    line = os.path.join(root, "sys", "class", "gpio", "gpio%d" % number)
    os.makedirs(line, exist_ok=True)
    with open(os.path.join(line, "direction"), "w") as f:
        f.write(direction + "\n")
    value = os.path.join(line, "value")
    with open(value, "w") as f:
        f.write(level + "\n")
    return value


def open_device_pty(device, empty_reads=False):
    """A raw pseudo-terminal whose far end is linked as the device path.
    Returns the near end and the far end. With empty_reads a read at the far
    end with nothing to read gives no byte at once (a device that always
    answers, such as SPI), and the near end does not block."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    if empty_reads:
        attributes = termios.tcgetattr(slave)
        attributes[6][termios.VMIN] = 0
        attributes[6][termios.VTIME] = 0
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        os.set_blocking(master, False)
    os.symlink(os.ttyname(slave), device)
    return master, slave


@contextlib.contextmanager
def temporary_tree(prefix, outlived=None):
    """A temporary device tree, removed however the block ends; a second stop
    signal (Ctrl-C reaches the whole group, SIGTERM may follow) does not cut
    the removal short. With outlived given, a process that still runs on
    the tree as the block ends (a command a program started to go on after
    it) keeps it: a process of its own removes it once every such process
    has ended, and outlived is told of them ({pid: command line}). Without
    it, nothing is looked for: the look reads every process's environment,
    far too much for a stand-in's clean-up, whose programs end with it."""
    root = tempfile.mkdtemp(prefix=prefix)
    try:
        make_device_tree(root)
        yield root
    finally:
        held = {}
        if threading.current_thread() is threading.main_thread():
            held = {signum: signal.signal(signum, signal.SIG_IGN)
                    for signum in (signal.SIGINT, signal.SIGTERM)}
        users = treeusers.processes_using(root) if outlived is not None else {}
        if users:
            subprocess.Popen([sys.executable, treeusers.__file__, root], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
            outlived(users)
        else:
            shutil.rmtree(root, ignore_errors=True)
        for signum, handler in held.items():
            signal.signal(signum, handler)
