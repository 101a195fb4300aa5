#!/usr/bin/env python3
"""Checks that strovel's layers use only what their list allows.

Every source file of strovel sits in one layer folder under apps/strovel/src;
a file may include the headers of its own layer and of the layers listed as
its uses (apps/strovel/layers.txt, which the build reads as well), never
those of a higher layer or of a sibling it may not use, and no two headers
include each other in a circle. Each include is resolved as the compiler
resolves it: a quoted one in the including file's own folder first, then in
the include directories its layer's library gets; one in angle brackets in
those directories only. Prints each breach and exits with 1 when there is
one.

Usage: check_strovel_layers.py [source root [include list]]

The include list is the build's (strovel_layer_includes.txt in the build
folder: one line per layer, "layer=dir;dir;..."); without it a layer's
include directories are its own folder and those of the layers it uses, as
the build gives them, and nothing else.
"""
import os
import re
import sys

STROVEL = os.path.join("apps", "strovel")
STROVEL_SOURCES = os.path.join(STROVEL, "src")
LAYER_LIST = os.path.join(STROVEL, "layers.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^<>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp")


def read_layers(root):
    """strovel's layers from the bottom, each with the layers it may use."""
    layers = []
    with open(os.path.join(root, LAYER_LIST), encoding="utf-8") as listing:
        for line in listing:
            words = line.split("#")[0].split()
            if words:
                layers.append((words[0], words[1:]))
    return layers


def read_include_dirs(path):
    """The build's include directories of each layer, {layer: [dir, ...]}."""
    include_dirs = {}
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            layer, _, dirs = line.rstrip("\n").partition("=")
            if layer:
                include_dirs[layer] = [d for d in dirs.split(";") if d]
    return include_dirs


def own_include_dirs(source_dir, layers):
    """Each layer's include directories as the build gives them, without the
    shared layers': its own folder, then those of the layers it uses."""
    return {layer: [os.path.join(source_dir, name) for name in [layer] + uses]
            for layer, uses in layers}


def layer_files(source_dir, layers):
    """Maps each file name to its layer; lists the files outside a layer."""
    known = dict(layers)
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


def resolve(written, quoted, including_dir, include_dirs):
    """The file an include names, found as the compiler finds it, or None."""
    search = ([including_dir] if quoted else []) + include_dirs
    for folder in search:
        path = os.path.join(folder, written)
        if os.path.isfile(path):
            return os.path.realpath(path)
    return None


def includes_of(path, include_dirs, source_dir, owner):
    """The strovel files that a file includes, in order, as "layer/name".
    An include that the path does not reach is read by its file name, so a
    header of a layer the file may not use is reported even before the
    compiler stops at it."""
    real_sources = os.path.realpath(source_dir)
    with open(path, encoding="utf-8") as source:
        for line in source:
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, written = match.groups()
            found = resolve(written, bracket == '"', os.path.dirname(path), include_dirs)
            if found is None:
                name = os.path.basename(written)
                if name in owner:
                    yield f"{owner[name]}/{name}"
                continue
            relative = os.path.relpath(found, real_sources)
            if not relative.startswith(os.pardir + os.sep):
                yield relative.replace(os.sep, "/")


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


def check(root, include_list=None):
    source_dir = os.path.join(root, STROVEL_SOURCES)
    layers = read_layers(root)
    owner, breaches = layer_files(source_dir, layers)
    uses = dict(layers)
    if include_list:
        include_dirs = read_include_dirs(include_list)
    else:
        include_dirs = own_include_dirs(source_dir, layers)
    header_graph = {}
    for name, layer in sorted(owner.items()):
        path = os.path.join(source_dir, layer, name)
        targets = list(includes_of(path, include_dirs.get(layer, []), source_dir, owner))
        if name.endswith(".h"):
            header_graph[f"{layer}/{name}"] = targets
        for target in targets:
            target_layer = target.split("/")[0]
            if target_layer != layer and target_layer not in uses[layer]:
                breaches.append(f"{layer}/{name} includes {target}")
    breaches += [f"headers include each other: {circle}" for circle in header_circles(header_graph)]
    return breaches


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    include_list = argv[2] if len(argv) > 2 else None
    breaches = check(root, include_list)
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
