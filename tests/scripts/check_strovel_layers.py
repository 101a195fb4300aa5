#!/usr/bin/env python3
"""Checks that strovel's layers use only what the README's layer table allows.

Every source file of strovel sits in one layer folder under apps/strovel/src;
a file may include the headers of its own layer and of the layers listed as
its uses, never those of a higher layer or of a sibling it may not use, and
no two headers include each other in a circle. Prints each breach and exits
with 1 when there is one.

Usage: check_strovel_layers.py [source root]
"""
import os
import re
import sys

# strovel's layers from the bottom, each with the layers it may use. The
# README's table of strovel's layers says the same.
LAYERS = [
    ("base", []),
    ("bus", ["base"]),
    ("streamer", ["base", "bus"]),
    ("menu", ["base", "bus", "streamer"]),
    ("moduletask", ["base", "bus", "streamer", "menu"]),
    ("ui", ["base", "bus", "streamer"]),
    ("system", ["base", "bus", "streamer", "menu", "moduletask", "ui"]),
]

STROVEL_SOURCES = os.path.join("apps", "strovel", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".cpp")


def layer_files(source_dir):
    """Maps each file name to its layer; lists the files outside a layer."""
    known = dict(LAYERS)
    owner = {}
    breaches = []
    for entry in sorted(os.listdir(source_dir)):
        path = os.path.join(source_dir, entry)
        if os.path.isfile(path):
            breaches.append(f"{entry}: outside every layer folder")
            continue
        if entry not in known:
            breaches.append(f"{entry}/: a folder that is no layer")
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            if name in owner:
                breaches.append(f"{entry}/{name}: the name is also in {owner[name]}/")
            owner[name] = entry
    return owner, breaches


def includes_of(path, owner):
    """The strovel files that a file includes, in order."""
    with open(path, encoding="utf-8") as source:
        for line in source:
            match = INCLUDE.match(line)
            if match and match.group(1) in owner:
                yield match.group(1)


def header_circles(graph):
    """The circles of headers that include each other, one line each."""
    state = {}
    circles = []
    trail = []

    def visit(name):
        state[name] = "open"
        trail.append(name)
        for target in graph.get(name, []):
            if state.get(target) == "open":
                circles.append(" -> ".join(trail[trail.index(target):] + [target]))
            elif target not in state:
                visit(target)
        trail.pop()
        state[name] = "done"

    for name in sorted(graph):
        if name not in state:
            visit(name)
    return circles


def check(root):
    source_dir = os.path.join(root, STROVEL_SOURCES)
    owner, breaches = layer_files(source_dir)
    uses = dict(LAYERS)
    header_graph = {}
    for name, layer in sorted(owner.items()):
        targets = list(includes_of(os.path.join(source_dir, layer, name), owner))
        if name.endswith(".h"):
            header_graph[name] = targets
        for target in targets:
            target_layer = owner[target]
            if target_layer != layer and target_layer not in uses[layer]:
                breaches.append(f"{layer}/{name} includes {target_layer}/{target}")
    breaches += [f"headers include each other: {circle}" for circle in header_circles(header_graph)]
    return breaches


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    breaches = check(root)
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
