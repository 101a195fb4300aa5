"""The layer check passes on the tree and finds each kind of breach in a small one."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import check_strovel_layers  # noqa: E402

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


class StrovelLayers(unittest.TestCase):
    def breaches_of(self, files):
        """The breaches of a strovel source folder with the given files, {path: text}."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for path, text in files.items():
            full = os.path.join(folder.name, check_strovel_layers.STROVEL_SOURCES, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        return check_strovel_layers.check(folder.name)

    def test_the_tree_keeps_its_layers(self):
        self.assertEqual(check_strovel_layers.check(ROOT), [])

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
             "headers include each other: A.h -> B.h -> A.h"),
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


if __name__ == "__main__":
    unittest.main()
