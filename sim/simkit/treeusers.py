"""The processes that run on a device tree (DEVICE_ROOT), and the removal of
a tree once none does.

A program of the run may start a command that goes on after the run by
design (strovel's online update runs in a session of its own); it writes
into the tree until it ends. Removed under it, the tree would be made again
by its writes, and stay. Run as a script, this waits for every process on
the tree to end, then removes it:

  python3 sim/simkit/treeusers.py ROOT
"""
import os
import select
import shutil
import sys


def processes_using(root):
    """{pid: command line} of the processes running with DEVICE_ROOT=root
    that have not ended (of the processes this user may look into)."""
    wanted = b"DEVICE_ROOT=" + os.fsencode(root)
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as environ:
                if wanted not in environ.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % name, "rb") as command:
                text = command.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue  # ended meanwhile, or not this user's
        found[int(name)] = text
    return found


def wait_for_an_end(pids):
    """Returns once one of the processes has ended (at once when one has)."""
    handles = []
    try:
        for pid in pids:
            try:
                handles.append(os.pidfd_open(pid))
            except ProcessLookupError:
                return
        select.select(handles, [], [])
    finally:
        for handle in handles:
            os.close(handle)


def remove_when_unused(root):
    """Removes the tree once no process runs on it; one that a process on it
    starts meanwhile is waited for as well."""
    while True:
        users = processes_using(root)
        if not users:
            break
        wait_for_an_end(users)
    shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    remove_when_unused(sys.argv[1])
