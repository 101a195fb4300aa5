"""Output of stand-ins that run beside programs: each line starts with the
name of the stand-in or program that wrote it, and a reader that has gone
(a pipe closed by Ctrl-C) never stops a stand-in from cleaning up."""
import sys
import threading

# Held while a line goes out: the stand-in's own lines and those it relays
# from its program's pipe are written from different threads to the same
# stream. Reentrant, as a named stream may write into another.
_WRITING = threading.RLock()


class NamedLines:
    """A text stream that starts every line written to it with a name.

    Each line goes to the stream whole, in one write followed by a flush,
    once its end has come: print() writes a text and its newline apart, and
    a line of another writer must never land between them."""

    def __init__(self, name, stream):
        self.prefix = name + ": "
        self.stream = stream
        self.partial = ""  # the start of a line whose end has not come yet

    def write(self, text):
        lines = (self.partial + text).split("\n")
        self.partial = lines.pop()
        for line in lines:
            self._put(self.prefix + line + "\n")
        return len(text)

    def _put(self, line):
        with _WRITING:
            try:
                self.stream.write(line)
                self.stream.flush()
            except (OSError, ValueError):
                pass  # nobody reads any more (a closed pipe or terminal)

    def flush(self):
        # A line is flushed as it goes out; the start of one waits for its end.
        pass

    def fileno(self):
        return self.stream.fileno()

    def isatty(self):
        return self.stream.isatty()


def name_output(name):
    """Names every line the script itself prints, on both of its outputs."""
    sys.stdout = NamedLines(name, sys.__stdout__)
    sys.stderr = NamedLines(name, sys.__stderr__)


def relay_named(pipe, name):
    """Copies a child's output (a binary pipe) to standard output line by line,
    each line named, in a thread that ends when the pipe closes."""
    out = NamedLines(name, sys.__stdout__)

    def copy():
        for line in iter(pipe.readline, b""):
            out.write(line.decode(errors="replace"))
        if out.partial:
            out.write("\n")  # the child's last line, ended without a newline
        pipe.close()

    thread = threading.Thread(target=copy, daemon=True)
    thread.start()
    return thread
