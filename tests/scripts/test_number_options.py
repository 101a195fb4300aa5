"""Every program refuses a number option that does not read or lies outside
what the option takes, and strovel an empty NV tree file name: before it
starts anything, with one line and the exit status the table gives. Run with
the build folder as the only argument."""
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = None
# Long enough for a loaded machine; a program that takes the value instead
# starts up and is stopped here.
RUN_LIMIT_S = 20

PORTS = "1 to 65535"
MODULE_INDEX = "0 to 2"
MODULE_COUNT = "1 to 3"
ADDRESS_BYTE = "0 to 255"
MODVANE_OPTION_FAILED = 131  # report code 14

# (program, option, value, exit status, the line it ends with; on standard
# error, or on standard output for modvane, whose report goes there)
CASES = [
    ("strovel", "bqioPort", "99999", 1, f"strovel: --bqioPort 99999: not a number from {PORTS}"),
    ("strovel", "bqioPort", "abc", 1, f"strovel: --bqioPort abc: not a number from {PORTS}"),
    ("strovel", "quilPort", "-5", 1, f"strovel: --quilPort -5: not a number from {PORTS}"),
    ("strovel", "hwId", "-1", 1, f"strovel: --hwId -1: not a number from {MODULE_INDEX}"),
    ("strovel", "s1", "65536", 1, "strovel: --s1 65536: not a number from -1 to 255"),
    ("strovel", "acpInstalled", "2", 1, "strovel: --acpInstalled 2: not a number from 0 to 1"),
    ("busmerl", "controllerId", "256", 1,
     f"busmerl: --controllerId 256: not a number from {ADDRESS_BYTE}"),
    ("spirel", "hwId", "-1", 1, f"spirel: --hwId -1: not a number from {MODULE_INDEX}"),
    ("spirel", "numspidevs", "-1", 1, f"spirel: --numspidevs -1: not a number from {MODULE_COUNT}"),
    ("spirel", "numspidevs", "4", 1, f"spirel: --numspidevs 4: not a number from {MODULE_COUNT}"),
    ("authrel", "hwId", "abc", 1, f"authrel: --hwId abc: not a number from {MODULE_INDEX}"),
    ("authrel", "numspidevs", "abc", 1,
     f"authrel: --numspidevs abc: not a number from {MODULE_COUNT}"),
    ("padvane", "errCode", "65536", 1, "padvane: --errCode 65536: not a number from 1 to 255"),
    ("padvane", "prodId", "-1", 1, "padvane: --prodId -1: not a number from 0 to 4294967295"),
    ("modvane", "errCode", "abc", MODVANE_OPTION_FAILED,
     "ERROR 14 - --errCode abc: not a number from 1 to 2147483647"),
    ("modvane", "hwId", "-1", MODVANE_OPTION_FAILED, "ERROR 14 - hwId must be in the range 0..0"),
]

PROGRAMS = {
    "strovel": "apps/strovel/strovel",
    "busmerl": "apps/busmerl/busmerl",
    "spirel": "apps/spirel/spirel",
    "authrel": "apps/authrel/authrel",
    "padvane": "apps/padvane/padvane",
    "modvane": "apps/modvane/modvane",
}


class NumberOptions(unittest.TestCase):
    def run_program(self, program, option, value):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        environment = dict(os.environ, DEVICE_ROOT=folder.name)
        try:
            return subprocess.run(
                [os.path.join(BUILD, PROGRAMS[program]), "--" + option, value],
                cwd=folder.name, env=environment, stdin=subprocess.DEVNULL,
                capture_output=True, text=True, timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            self.fail(f"{program} --{option} {value}: took the value and ran on")

    def test_each_program_refuses_a_value_out_of_range_or_not_a_number(self):
        for program, option, value, status, line in CASES:
            with self.subTest(program=program, option=option, value=value):
                run = self.run_program(program, option, value)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                # modvane reports on standard output, after its usual
                # start-up lines, and ends with its FAILED line.
                lines = (run.stdout if program == "modvane" else run.stderr).splitlines()
                self.assertIn(line, lines, run.stdout + run.stderr)
                if program != "modvane":
                    self.assertEqual(run.stderr, line + "\n")

    def test_strovel_refuses_an_empty_nv_tree_file_name(self):
        run = self.run_program("strovel", "nvfile", "")
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(run.stderr, 'strovel: --nvfile "": not a file name\n')


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
