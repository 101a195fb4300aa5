"""The layer check passes on the tree and finds each kind of breach in a small one."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import check_strovel_layers  # noqa: E402

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
# The build's include directories of each layer (CTest gives them).
BUILD_INCLUDES = os.environ.get("STROVEL_LAYER_INCLUDES")


class StrovelLayers(unittest.TestCase):
    def breaches_of(self, files, include_dirs=None, outside=None):
        """The breaches of a strovel source folder with the given files,
        {path under the source folder: text}, and the tree's own layer list;
        include_dirs, {layer: [path under the root]}, stands for the build's
        include list, and outside, {path under the root: text}, for files
        beside strovel's."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = folder.name
        sources = os.path.join(root, check_strovel_layers.STROVEL_SOURCES)
        placed = {os.path.join(sources, path): text for path, text in files.items()}
        placed.update({os.path.join(root, path): text for path, text in (outside or {}).items()})
        for full, text in placed.items():
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        shutil.copy(os.path.join(ROOT, check_strovel_layers.LAYER_LIST),
                    os.path.join(root, check_strovel_layers.LAYER_LIST))
        include_list = None
        if include_dirs is not None:
            include_list = os.path.join(root, "includes.txt")
            with open(include_list, "w", encoding="utf-8") as out:
                for layer, dirs in include_dirs.items():
                    out.write("%s=%s\n" % (layer, ";".join(os.path.join(root, d) for d in dirs)))
        return check_strovel_layers.check(root, include_list)

    def test_the_tree_keeps_its_layers(self):
        self.assertEqual(check_strovel_layers.check(ROOT), [])
        if BUILD_INCLUDES:
            self.assertEqual(check_strovel_layers.check(ROOT, BUILD_INCLUDES), [])

    def test_each_kind_of_breach_is_found(self):
        cases = [
            ("a lower layer includes a higher one",
             {"bus/Wire.cpp": '#include "Screen.h"\n', "menu/Screen.h": ""},
             "bus/Wire.cpp includes menu/Screen.h"),
            ("a layer includes a sibling it may not use",
             {"ui/Keys.cpp": '#include "Task.h"\n', "moduletask/Task.h": ""},
             "ui/Keys.cpp includes moduletask/Task.h"),
            ("a file outside the layer folders",
             {"Loose.cpp": "", "base/Event.h": ""},
             "Loose.cpp: outside every layer folder"),
            ("a folder that is no layer",
             {"extra/Thing.h": ""},
             "extra/: a folder that is no layer"),
            ("headers in a circle",
             {"streamer/A.h": '#include "B.h"\n', "streamer/B.h": '#include "A.h"\n'},
             "headers include each other: streamer/A.h -> streamer/B.h -> streamer/A.h"),
            ("a path from the file's own folder into a higher layer",
             {"bus/Wire.cpp": '#include "../system/MainLoop.h"\n', "system/MainLoop.h": ""},
             "bus/Wire.cpp includes system/MainLoop.h"),
            ("a path that climbs out and back into a higher layer",
             {"bus/Wire.h": '#include "../../src/./menu/Screen.h"\n', "menu/Screen.h": ""},
             "bus/Wire.h includes menu/Screen.h"),
            ("a circle through paths",
             {"streamer/A.h": '#include "../streamer/B.h"\n', "streamer/B.h": '#include "A.h"\n'},
             "headers include each other: streamer/A.h -> streamer/B.h -> streamer/A.h"),
        ]
        for name, files, breach in cases:
            with self.subTest(name):
                self.assertIn(breach, self.breaches_of(files))

    def test_allowed_includes_pass(self):
        breaches = self.breaches_of({
            "system/Main.cpp": ('#include "Keys.h"\n#include "Task.h"\n'
                                '#include <vector>\n#include "dbstrm.h"\n'),
            "ui/Keys.h": '#include "Session.h"\n',
            "moduletask/Task.h": '#include "Screen.h"\n',
            "menu/Screen.h": '#include "Session.h"\n',
            "streamer/Session.h": '#include "Event.h"\n',
            "base/Event.h": "",
        })
        self.assertEqual(breaches, [])

    def test_includes_resolve_as_the_compiler_finds_them(self):
        # ui's include directories, as the build gives them, reach a shared
        # folder beside its own and base's; paths from there lead anywhere.
        include_dirs = {"ui": ["apps/strovel/src/ui", "apps/strovel/src/base", "shared"]}
        into_moduletask = "../apps/strovel/src/moduletask/Task.h"
        cases = [
            ("a quoted path through an include directory", '#include "%s"' % into_moduletask,
             ["ui/Keys.cpp includes moduletask/Task.h"]),
            ("an angle path through an include directory", "#include <%s>" % into_moduletask,
             ["ui/Keys.cpp includes moduletask/Task.h"]),
            ("a path to an allowed layer", "#include <../apps/strovel/src/base/Event.h>", []),
            # Found in the shared folder first, as the compiler finds it.
            ("a shared header named as a strovel one", '#include "Task.h"', []),
            ("an angle include of the layer's own header", "#include <Pad.h>", []),
        ]
        for name, include, breaches in cases:
            with self.subTest(name):
                files = {"ui/Keys.cpp": include + "\n", "ui/Pad.h": "", "base/Event.h": "",
                         "moduletask/Task.h": ""}
                self.assertEqual(self.breaches_of(files, include_dirs, {"shared/Task.h": ""}),
                                 breaches)


if __name__ == "__main__":
    unittest.main()
