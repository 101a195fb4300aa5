#!/usr/bin/env python3
"""Writes apps/<program>/hot-path.order: the program's own functions that a
keypad's keys run, costliest first, one mangled name per line. The link lays
them side by side at the start of the program's text (see
cmake/HotPath.cmake), so that the code of a key is a few contiguous pages to
fetch again after other work has run, not lines spread over the binary.

  scripts/hot-path-order.py <build> <program> [presses]

<build> is a release build with the system's programs (make bench's
build-bench); <program> is strovel or busmerl. The system runs on loopback
as make run starts it, the program under callgrind (valgrind is needed), and
the keypad presses MENU and Back in turn as make bench does (200 presses by
default). Run it again after large changes to the way a key travels.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "sim", "system"))
import systemsim as ss  # noqa: E402

PROGRAMS = ("strovel", "busmerl")
# Start-up and each press run far slower under callgrind.
START_WAIT = 180


def wrapped_build(build, program, profile, into):
    """A build tree in the directory into that is the build, except that the
    program runs under callgrind, writing to profile."""
    for entry in os.listdir(build):
        if entry != "apps":
            os.symlink(os.path.join(build, entry), os.path.join(into, entry))
    apps = os.path.join(into, "apps")
    os.mkdir(apps)
    for name in os.listdir(os.path.join(build, "apps")):
        if name != program:
            os.symlink(os.path.join(build, "apps", name), os.path.join(apps, name))
    os.mkdir(os.path.join(apps, program))
    wrapper = os.path.join(apps, program, program)
    with open(wrapper, "w") as script:
        script.write('#!/bin/sh\nexec valgrind --tool=callgrind --demangle=no '
                     '--callgrind-out-file=%s %s "$@"\n'
                     % (shlex.quote(profile),
                        shlex.quote(os.path.join(os.path.abspath(build), "apps", program, program))))
    os.chmod(wrapper, 0o755)


def press_keys(build, program, presses):
    """Runs the system from build and presses the keys with the program's
    counts zeroed first and dumped after."""
    with ss.temporary_tree("hot-path-") as root:
        system = ss.start_system(root, build, ss.BENCH_STREAMS)
        try:
            system.strovel_lines.wait("Streamer is READY", START_WAIT)
            system.quiet = True
            system.event(ss.KEYPAD, ss.KEY_BACK)  # creates the keypad's UI
            system.strovel_lines.wait("CREATE NEW UI", START_WAIT)
            ss.redirect_streams(system, ss.BENCH_STREAMS.replace("=s", "=n"))
            pid = str(getattr(system, program).pid)
            subprocess.run(["callgrind_control", "-z", pid], check=True, stdout=subprocess.DEVNULL)
            keys = [ss.qc.encode(ss.STROVEL, ss.KEYPAD, ss.qc.EVENT,
                                 ss.qc.event_body((1, 0), (1, 0), key, 0, 0))
                    for key in (ss.KEY_MENU, ss.KEY_BACK)]
            with system.lend_bus() as bus:
                for press in range(presses):
                    ss.time_answer(bus, keys[press % 2], ss.is_keypad_display, system.bus_frame)
            subprocess.run(["callgrind_control", "-d", pid], check=True, stdout=subprocess.DEVNULL)
            time.sleep(1)
        finally:
            system.close()


def own_functions_by_cost(profile, binary):
    """The mangled names of the binary's functions in the callgrind dump,
    by their own instruction count, largest first."""
    names = {}  # compressed ids of fn= and ob= lines
    objects = {}
    costs = {}
    current_object = current_function = None
    skip_next = False
    # fn= and ob= name the cost lines that follow; cfn= and cob= name a
    # callee, and may be where a compressed id gets its name.
    entry = re.compile(r"^(c?)(fn|ob)=\((\d+)\)(?: (.*))?$")
    with open(profile) as dump:
        for line in dump:
            line = line.rstrip("\n")
            if skip_next:  # the inclusive cost of a call, not the caller's own
                skip_next = False
                continue
            match = entry.match(line)
            if match:
                callee, kind, number, name = match.groups()
                table = names if kind == "fn" else objects
                if name is not None:
                    table[number] = name
                if callee:
                    continue
                if kind == "fn":
                    current_function = names.get(number)
                else:
                    current_object = objects.get(number)
                continue
            if line.startswith("calls="):
                skip_next = True
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                fields = line.split()
                if len(fields) >= 2 and current_object == binary and current_function:
                    costs[current_function] = costs.get(current_function, 0) + int(fields[1])
    return [name for name, cost in sorted(costs.items(), key=lambda kv: -kv[1]) if cost > 0]


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in PROGRAMS:
        sys.exit("usage: scripts/hot-path-order.py <build> {%s} [presses]" % ",".join(PROGRAMS))
    build, program = os.path.abspath(sys.argv[1]), sys.argv[2]
    presses = int(sys.argv[3]) if len(sys.argv) == 4 else 200
    if shutil.which("valgrind") is None:
        sys.exit("hot-path-order: valgrind is needed")
    with tempfile.TemporaryDirectory(prefix="hot-path-") as scratch:
        profile = os.path.join(scratch, "callgrind.out")
        wrapped = os.path.join(scratch, "build")
        os.mkdir(wrapped)
        wrapped_build(build, program, profile, wrapped)
        press_keys(wrapped, program, presses)
        dumps = sorted(name for name in os.listdir(scratch) if name.startswith("callgrind.out."))
        if not dumps:
            sys.exit("hot-path-order: callgrind wrote no dump")
        binary = os.path.realpath(os.path.join(build, "apps", program, program))
        functions = own_functions_by_cost(os.path.join(scratch, dumps[0]), binary)
    order = os.path.join(ROOT, "apps", program, "hot-path.order")
    with open(order, "w") as out:
        out.write("".join(name + "\n" for name in functions))
    print("hot-path-order: %d functions of %s written to %s"
          % (len(functions), program, os.path.relpath(order, ROOT)))


if __name__ == "__main__":
    main()
