"""The hot-path list takes a program's own functions from a callgrind dump,
by their own cost, through the dump's compressed names."""
import importlib.util
import os
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "hot-path-order.py")
module_spec = importlib.util.spec_from_file_location("hot_path_order", SCRIPT)
hot_path_order = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(hot_path_order)

# foo costs 15 of its own and calls bar (1000 with its callees, which is not
# foo's); bar is first named where foo calls it and costs 30; memcpy is
# another object's; idle runs nothing.
DUMP = """\
version: 1
events: Ir
ob=(1) /build/apps/prog/prog
fl=(1) ???
fn=(1) _Z3foov
16 10
+2 5
cob=(1)
cfn=(2) _Z3barv
calls=1 0x40
* 1000
fn=(2)
20 30
ob=(2) /usr/lib/libc.so.6
fn=(3) memcpy
1 500
ob=(1)
fn=(4) _Z4idlev
0 0
fn=(1)
30 0
"""


class HotPathOrder(unittest.TestCase):
    def test_own_functions_by_their_own_cost(self):
        with tempfile.NamedTemporaryFile("w", suffix=".out") as dump:
            dump.write(DUMP)
            dump.flush()
            self.assertEqual(hot_path_order.own_functions_by_cost(dump.name, "/build/apps/prog/prog"),
                             ["_Z3barv", "_Z3foov"])


if __name__ == "__main__":
    unittest.main()
