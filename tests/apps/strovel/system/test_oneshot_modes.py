"""strovel's one-shot modes as the update and set-up scripts run them: the
program itself against the simulated module (sim/modulesim.py) and stand-in
image files (sim/strovel/bcdimage.py) in a device tree, each run checked by
its exit status, its output and what reached the module.

strovel takes the module link on port 9680 + hwId (module 0 here), where the
simulated module listens, and links to the authentication bridge on the fixed
port 9690: the tests listen there (the connection is all strovel needs of it
in these modes). strovel's own Quil and QIO ports are the fixed ones too:
CTest runs the tests on a loopback of their own, or gives them those ports
alone."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

STROVEL = os.environ["STROVEL"]
SIM_DIR = os.environ["SIM_DIR"]
MODULE_INDEX = 0
AUTHENTICATION_BRIDGE_PORT = 9690
# Each run ends by itself well within this; a run that does not has hung.
RUN_LIMIT = 20

BOOT_LOADER = "BSLV01020304"
APP_TEXT, APP_BUILD, APP_STAMP = "BCAPPV000123", 3560, 50462976
APP_VERSION = "%s%d%d" % (APP_TEXT, APP_BUILD, APP_STAMP)
PARTNER_PASSWORD = "0123456789abcdef0123456789ABCDEF"
LOG_DIR = "opt/halvaine/log"


def hex_of(text):
    return " ".join("%02x" % byte for byte in text.encode("latin-1"))


bridge = None


def setUpModule():
    """Listens on the authentication bridge's port; another run on this
    machine may hold it for a while, and one that keeps it serves instead."""
    global bridge
    deadline = time.monotonic() + 60
    while True:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind(("127.0.0.1", AUTHENTICATION_BRIDGE_PORT))
            listener.listen(64)
            bridge = listener
            return
        except OSError:
            listener.close()
            if time.monotonic() > deadline:
                # Whatever holds the port takes strovel's connection as well.
                socket.create_connection(("127.0.0.1", AUTHENTICATION_BRIDGE_PORT), timeout=5).close()
                return
            time.sleep(0.5)


def tearDownModule():
    if bridge is not None:
        bridge.close()


class SimulatedModule:
    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SIM_DIR, "modulesim.py"), "--index", str(MODULE_INDEX),
             "--control-port", "0", "--quiet"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.port = self.port_after("module port")
        control_port = self.port_after("control port")
        self.control = socket.create_connection(("127.0.0.1", control_port), timeout=5)
        self.replies = self.control.makefile("r")

    def port_after(self, label):
        line = self.process.stdout.readline().strip()
        if not line.startswith(label):
            raise RuntimeError("the simulated module said %r" % line)
        return int(line.split()[-1])

    def command(self, line):
        """The answer's lines before "OK"; an "ERR" fails the test."""
        self.control.sendall((line + "\n").encode())
        lines = []
        while True:
            reply = self.replies.readline()
            if not reply:
                raise RuntimeError("the simulated module closed its control port")
            reply = reply.rstrip("\n")
            if reply == "OK":
                return lines
            if reply.startswith("ERR"):
                raise RuntimeError("%s: %s" % (line, reply))
            lines.append(reply)

    def stop(self):
        self.control.close()
        self.replies.close()
        self.process.terminate()
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


class OneShotTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="strovel-oneshot-")
        self.module = SimulatedModule()
        self.hw_id = MODULE_INDEX
        self.settings_file = os.path.join(self.root, LOG_DIR, "preUpdate%d.cfg" % self.hw_id)
        self.write("opt/halvaine/conf/pandora_partner_password", PARTNER_PASSWORD + "\n")
        os.makedirs(os.path.join(self.root, LOG_DIR))
        self.set_module_versions(BOOT_LOADER, APP_VERSION)
        self.make_images(BOOT_LOADER, APP_TEXT, APP_BUILD, APP_STAMP)

    def tearDown(self):
        self.module.stop()
        shutil.rmtree(self.root)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)

    def set_module_versions(self, boot_loader, image):
        # The module sends a kind letter before each version text.
        self.module.command("set 38 " + hex_of("B" + boot_loader))
        self.module.command("set 37 " + hex_of("I" + image))

    def bcdimage(self, *arguments):
        subprocess.run([sys.executable, os.path.join(SIM_DIR, "strovel", "bcdimage.py")]
                       + [str(a) for a in arguments], check=True, stdout=subprocess.DEVNULL)

    def make_images(self, boot_loader, app, build, stamp):
        self.bcdimage("--images", self.root, "--bsl", boot_loader,
                      "--app", "%s,%d,%d" % (app, build, stamp))

    def run_strovel(self, *options):
        """strovel's exit status, its output and how long it ran."""
        environment = dict(os.environ, DEVICE_ROOT=self.root, STROVEL_TIME_SCALE="0.01")
        command = [STROVEL, "--hwId", str(self.hw_id), "--s1", "0", "--spiIp", "127.0.0.1",
                   "--nvfile", os.path.join(self.root, "nv.xml")] + list(options)
        started = time.monotonic()
        run = subprocess.run(command, env=environment, cwd=self.root,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=RUN_LIMIT)
        elapsed = time.monotonic() - started
        self.await_link_closed()
        return run.returncode, run.stdout, elapsed

    def await_link_closed(self):
        """The module may not have read what strovel wrote last when strovel
        ends: its close comes after that on the same link, so once the module
        has seen every link it took go down, it has seen everything."""
        deadline = time.monotonic() + 5
        while True:
            log = self.module.command("log")
            if log.count("link up") == log.count("link down"):
                return
            if time.monotonic() > deadline:
                self.fail("the module never saw strovel's link close")
            time.sleep(0.01)

    def requests(self):
        return self.module.command("requests")

    def entries(self):
        return dict(line.split("=", 1) for line in self.module.command("entries"))


class PreUpdateTest(OneShotTest):
    def test_matching_images_without_a_settings_file_end_well_without_reading_settings(self):
        status, output, _ = self.run_strovel("--preUpdate")
        self.assertEqual(status, 0, output)
        self.assertIn("   Pre-Update SUCCESS with status code 0\n", output)
        self.assertFalse(os.path.exists(self.settings_file))

    def test_a_complete_settings_file_is_kept_and_the_module_is_not_read(self):
        kept = "reg53_ActiveProfile=0\nUSB/Present=0\nPRE_UPDATE_COMPLETE=TRUE\n"
        self.write(self.settings_file, kept)
        status, output, _ = self.run_strovel("--preUpdate")
        self.assertEqual(status, 7, output)
        # Only the start-up list's version read reaches the module's settings.
        self.assertEqual(self.requests(), ["R cneGroup/VendorVersion"])
        self.assertNotIn("Reading...", output)
        with open(self.settings_file) as settings:
            self.assertEqual(settings.read(), kept)

    def test_image_problems_end_the_run_with_their_status(self):
        boot_loader = os.path.join(self.root, "opt/halvaine/images/bc/bsl.bcd")
        application = os.path.join(self.root, "opt/halvaine/images/bc/app.bcd")
        cases = [
            ("wrong magic", lambda: self.bcdimage(boot_loader, "--text", BOOT_LOADER,
                                                  "--magic", "XXXX"),
             4, "Invalid file type"),
            ("no application image", lambda: os.remove(application), 5, None),
        ]
        for name, spoil, expected, text in cases:
            with self.subTest(name):
                self.make_images(BOOT_LOADER, APP_TEXT, APP_BUILD, APP_STAMP)
                spoil()
                status, output, _ = self.run_strovel("--preUpdate")
                self.assertEqual(status, expected, output)
                self.assertIn("   Pre-Update FAILED with status code %d" % expected, output)
                if text:
                    self.assertIn(text, output)
                self.assertFalse(os.path.exists(self.settings_file))

    def test_a_newer_application_saves_the_settings_owner_only_without_secrets_shown(self):
        self.module.command("cne Pandora/Password pandora-secret")
        self.module.command("cne Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Passphrase wifi-secret")
        self.make_images(BOOT_LOADER, APP_TEXT, APP_BUILD + 1, APP_STAMP)
        status, output, _ = self.run_strovel("--preUpdate")
        self.assertEqual(status, 1, output)
        self.assertIn("   Pre-Update SUCCESS with status code 1", output)
        self.assertEqual(os.stat(self.settings_file).st_mode & 0o777, 0o600)
        with open(self.settings_file) as settings:
            saved = settings.read()
        self.assertIn("Pandora/Password=pandora-secret\n", saved)
        self.assertTrue(saved.endswith("PRE_UPDATE_COMPLETE=TRUE\n"), saved)
        self.assertNotIn("pandora-secret", output)
        self.assertNotIn("wifi-secret", output)
        self.assertIn("[HIDDEN]", output)
        # IP profile 3 and the hardware id are prepared for the updater.
        self.assertTrue(any(r.startswith("W Networking/IpCfg/Config3/") for r in self.requests()))

    def test_a_folder_that_cannot_take_the_settings_file(self):
        os.rmdir(os.path.join(self.root, LOG_DIR))
        status, output, _ = self.run_strovel("--preUpdateForce")
        self.assertEqual(status, 6, output)
        self.assertIn("Error: Could not open Config File!", output)
        self.assertIn("   Pre-Update FAILED with status code 6", output)


class PostUpdateTest(OneShotTest):
    def test_the_saved_settings_go_back_with_the_products_own_and_the_file_goes(self):
        self.write(self.settings_file, "reg53_ActiveProfile=0\nUSB/Present=1\n"
                   "Networking/IpCfg/DeviceName=Den\nPandora/Password=pandora-secret\n"
                   "PRE_UPDATE_COMPLETE=TRUE\n")
        status, output, _ = self.run_strovel("--postUpdate")
        self.assertEqual(status, 0, output)
        self.assertIn("   Post-Update SUCCESS with status code 0", output)
        self.assertFalse(os.path.exists(self.settings_file))
        self.assertNotIn("pandora-secret", output)
        entries = self.entries()
        self.assertEqual(entries["Networking/IpCfg/DeviceName"], "Den")
        self.assertEqual(entries["Pandora/Password"], "pandora-secret")
        # The product's own value wins over the saved one.
        self.assertEqual(entries["USB/Present"], "0")
        self.assertEqual(entries["Pandora/PartnerPassword"], PARTNER_PASSWORD)
        written = [r.split("=", 1)[0][2:] for r in self.requests() if r.startswith("W ")]
        self.assertEqual(written, sorted(written))

    def test_without_a_settings_file_nothing_is_written(self):
        status, output, _ = self.run_strovel("--postUpdate")
        self.assertEqual(status, 1, output)
        self.assertIn("   Post-Update FAILED with status code 1", output)
        self.assertEqual([r for r in self.requests() if r.startswith("W ")], [])


class SetupModesTest(OneShotTest):
    def test_network_mode_ends_once_the_module_has_it(self):
        self.module.command("cne Application/NetIF/mode wired")
        status, output, _ = self.run_strovel("--setNetworkMode=wireless")
        self.assertEqual(status, 0, output)
        self.assertEqual(self.entries()["Application/NetIF/mode"], "wireless")

    def test_network_reset_at_start_ends_after_its_pause_without_the_script(self):
        status, output, elapsed = self.run_strovel("--accessPointStep=3")
        self.assertEqual(status, 0, output)
        self.assertGreaterEqual(elapsed, 2.0)
        self.assertNotIn("accessPoint wireless", output)

    def test_factory_step_1_returns_the_module_to_its_defaults_only(self):
        status, output, _ = self.run_strovel("--factoryInitStep=1")
        self.assertEqual(status, 0, output)
        self.assertIn("Factory Init: Set CNE to default values...", output)
        self.assertIn("Factory Init: Qeueued tasks complete", output)
        self.assertEqual([r for r in self.requests() if r.startswith("W ")], [])

    def test_factory_step_2_writes_the_product_settings_and_the_device_name(self):
        status, output, _ = self.run_strovel("--factoryInitStep=2")
        self.assertEqual(status, 0, output)
        written = [r[2:].split("=", 1)[0] for r in self.requests() if r.startswith("W ")]
        self.assertEqual(written, [
            "Application/NetIF/mode", "Capabilities/WHA/ForceTranscoding", "Pandora/DeviceModel",
            "Pandora/PartnerPassword", "System/Nap/VolumeControl", "USB/Present",
            "cneGroup/ModelName"])
        entries = self.entries()
        self.assertEqual((entries["USB/Present"], entries["System/Nap/VolumeControl"],
                          entries["Capabilities/WHA/ForceTranscoding"]), ("0", "0", "1"))
        self.assertIn("Factory Init: Set Device Name to ", output)
        self.assertNotIn(PARTNER_PASSWORD, output)


if __name__ == "__main__":
    unittest.main()
