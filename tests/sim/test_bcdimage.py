"""The stand-in module firmware images: the header fields sit where strovel's
pre-update run reads them, and the version texts it builds from them."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SIM_DIR = os.environ.get("SIM_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "sim"))
sys.path.insert(0, os.path.join(SIM_DIR, "strovel"))
import bcdimage  # noqa: E402


class HeaderTest(unittest.TestCase):
    def test_fields_sit_at_their_offsets(self):
        data = bcdimage.header("BCAPPV123456", build=3560, stamp=50462976)
        self.assertEqual(32, len(data))
        self.assertEqual(b"bCoD", data[0:4])
        self.assertEqual(bytes(4), data[4:8])
        self.assertEqual(b"BCAPPV12", data[8:16])
        self.assertEqual(b"3456", data[16:20])
        self.assertEqual(50462976, struct.unpack("<i", data[24:28])[0])
        self.assertEqual(3560, struct.unpack("<H", data[28:30])[0])
        self.assertEqual(bytes(2), data[30:32])

    def test_short_text_is_zero_padded_and_negative_stamp_kept(self):
        data = bcdimage.header("1.4.0", stamp=-2)
        self.assertEqual(b"1.4.0\0\0\0", data[8:16])
        self.assertEqual(bytes(4), data[16:20])
        self.assertEqual(-2, struct.unpack("<i", data[24:28])[0])

    def test_bad_arguments_are_refused(self):
        with self.assertRaises(ValueError):
            bcdimage.header("thirteen char")
        with self.assertRaises(ValueError):
            bcdimage.header("x", magic=b"bCo")

    def test_application_version_text(self):
        self.assertEqual("BCAPPV1234563560-1", bcdimage.application_version("BCAPPV123456", 3560, -1))


class FileTest(unittest.TestCase):
    def test_images_under_a_device_root_and_cut_files(self):
        with tempfile.TemporaryDirectory() as root:
            bsl, app = bcdimage.write_images(root, "BSLV00010203", "BCAPPV123456", 7, 9)
            self.assertEqual(os.path.join(root, "opt/halvaine/images/bc/bsl.bcd"), bsl)
            with open(app, "rb") as f:
                self.assertEqual(bcdimage.header("BCAPPV123456", 7, 9), f.read(32))
            short = os.path.join(root, "short.bcd")
            bcdimage.write_image(short, "x", size=20)
            self.assertEqual(20, os.path.getsize(short))

    def test_command_line_prints_the_application_text(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "bsl.bcd")
            out = subprocess.run([sys.executable, os.path.join(SIM_DIR, "strovel", "bcdimage.py"), path,
                                  "--text", "abc", "--magic", "bCoE"],
                                 check=True, capture_output=True, text=True).stdout
            self.assertEqual("abc00\n", out)
            with open(path, "rb") as f:
                self.assertEqual(b"bCoE", f.read(4))


if __name__ == "__main__":
    unittest.main()
