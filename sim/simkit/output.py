"""Output of stand-ins that run beside programs: each line starts with the
name of the stand-in or program that wrote it, and a reader that has gone
(a pipe closed by Ctrl-C) never stops a stand-in from cleaning up."""
import sys
import threading


class NamedLines:
    """A text stream that starts every line written to it with a name."""

    def __init__(self, name, stream):
        self.prefix = name + ": "
        self.stream = stream
        self.at_line_start = True

    def write(self, text):
        out = []
        parts = text.split("\n")
        for i, part in enumerate(parts):
            last = i == len(parts) - 1
            if last and not part:
                break
            if self.at_line_start:
                out.append(self.prefix)
            out.append(part if last else part + "\n")
            self.at_line_start = not last
        try:
            self.stream.write("".join(out))
        except (OSError, ValueError):
            pass  # nobody reads any more (a closed pipe or terminal)
        return len(text)

    def flush(self):
        try:
            self.stream.flush()
        except (OSError, ValueError):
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
            out.flush()
        pipe.close()

    thread = threading.Thread(target=copy, daemon=True)
    thread.start()
    return thread
