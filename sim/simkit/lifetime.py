"""Children that end with the script that started them, however it ends.

A script that is stopped cleanly stops its children itself; one killed
outright (SIGKILL, a crash) cannot. For that case the kernel signals each
child when its parent goes (PR_SET_PDEATHSIG, set in the child between fork
and exec). The signal is SIGTERM, not SIGKILL: a stand-in then stops its own
program and removes its tree as on any other stop, and a program closes as
it does when stopped.
"""
import ctypes
import os
import signal
import threading

PR_SET_PDEATHSIG = 1
PARENT_GONE_SIGNAL = signal.SIGTERM
_libc = ctypes.CDLL(None, use_errno=True)


def ending_with_this_process():
    """A preexec_fn for subprocess.Popen: the child is sent SIGTERM when this
    process ends. The kernel sends it when the thread that started the child
    ends, so children are started from the main thread only."""
    if threading.current_thread() is not threading.main_thread():
        raise RuntimeError("a child that ends with its parent is started from the main thread")
    parent = os.getpid()

    def preexec():
        # Runs in the child between fork and exec: kept to two system calls.
        _libc.prctl(PR_SET_PDEATHSIG, int(PARENT_GONE_SIGNAL), 0, 0, 0)
        if os.getppid() != parent:
            # The parent ended before the request was in place: nobody will
            # signal this child, so it does not start.
            os._exit(128 + int(PARENT_GONE_SIGNAL))
    return preexec
