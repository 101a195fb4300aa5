"""Whether the programs of a system (sim/system/systemsim.py) still run and
strovel has reported no broken check: each of the fatal report forms prints
its banner on standard error just before the program aborts, so a banner
names the check even when the end itself has not been seen yet."""

# The programs of the system; the stand-ins are not checked.
PROGRAMS = ("strovel", "busmerl", "spirel", "authrel")
# The banners of the fatal report forms (Shared/Sources/FatalReport.h), and
# the reports of a sanitizer build (AddressSanitizer ends the program,
# UndefinedBehaviorSanitizer reports and goes on).
FATAL_BANNERS = ("ASSERTION FAILED", ": AssertMsg ", "DieError", "CheckReturnCodeMsg",
                 "ValidateRange Failed", "ERROR: AddressSanitizer", ": runtime error: ")
# How many of strovel's lines around a report a failure shows.
REPORT_CONTEXT = 12


def fatal_report(system, since=0):
    """strovel's first fatal report in its lines from the one numbered since
    on, with the lines that lead to it and follow it, as one text (None
    when there is none), and the number of its lines looked at so far."""
    lines = system.strovel_lines
    with lines.changed:
        for i in range(since, len(lines.lines)):
            if any(banner in lines.lines[i] for banner in FATAL_BANNERS):
                text = "\n".join(lines.lines[max(0, i - REPORT_CONTEXT):i + REPORT_CONTEXT])
                return text, i
        return None, len(lines.lines)


def ended(system, names=PROGRAMS):
    """The named programs that have ended, each with how: "NAME (status S)"."""
    gone = []
    for process, name in list(system.names.items()):
        if name in names and process.poll() is not None and process is current(system, name):
            gone.append("%s (status %d)" % (name, process.returncode))
    return gone


def current(system, name):
    """The last process started under the name (a test may start spirel
    again)."""
    return [process for process, known in system.names.items() if known == name][-1]


def check_programs(system, what, names=PROGRAMS, since=0):
    """AssertionError, naming what was going on, when one of the named
    programs has ended or strovel has reported a broken check in its lines
    from the one numbered since on; answers the number of its lines looked
    at, from which a caller that checks again and again may go on."""
    report, looked_at = fatal_report(system, since)
    gone = ended(system, names)
    if report is not None or gone:
        raise AssertionError("%s: %s%s" % (
            what, ", ".join(gone) + " ended" if gone else "strovel runs",
            "; strovel's fatal report:\n" + report if report is not None else ""))
    return looked_at
