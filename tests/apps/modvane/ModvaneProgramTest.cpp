// The modvane program as a whole: its command line, and both updates against
// the stand-in module of sim/modvane (UART and SPI device as pseudo-terminals,
// the reset line's GPIO value file a pipe the stand-in reads) in a temporary
// DEVICE_ROOT. Waits run shortened through MODVANE_TIME_SCALE.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DeviceRoot.h"
#include "Modvane.h"
#include "ParentState.h"
#include "ProgramTestUtil.h"
#include "StandInProcess.h"

namespace {

const char kImageDir[] = "/opt/halvaine/images/bc";
const char kSuccess[] = "\n   BridgeCo Module Update SUCCESS with status code 0\n";
const char kFailed[] = "=====  BridgeCo Module Update FAILED  =====\n";
const char kUsage[] =
    "Usage: modvane [--app and/or --bsl] [OPTIONS]\n"
    "\n"
    "MANDATORY OPTIONS\n"
    "   --app        Update the BridgeCo Application\n"
    "   --bsl        Update the BridgeCo BSL\n"
    "   --httpSrv    IP Address of HTTP server used for application download\n"
    "\n"
    "OTHER OPTIONS\n"
    "   --appFile    BridgeCo Application file name (default app.bcd)\n"
    "   --bslFile    BridgeCo BSL file name (default bsl.bcd)\n"
    "   --hwId       Hardware ID [ 0..2 ]\n"
    "   --errCode    Exit at once with this report code\n"
    "\n"
    "   --help      Display this help text and exit\n";
// The boot-loader upload waits about 12 s in all, the application update
// about 32 s before its polls. The upload's scale leaves its time-outs (the
// receiver's start byte, a block's answer) at 2 s, far above the stand-in's
// answer on a loaded machine: at 0.5 s one went by unanswered.
const char kBslScale[] = "0.2";
const char kAppScale[] = "0.02";

// Runs modvane, started in the parent's state when one is given.
ChildResult runModvane(const std::vector<std::string>& options, const char* scale = kAppScale,
                       std::optional<ParentState> parent = std::nullopt) {
  return runInChild([&] {
    setenv("MODVANE_TIME_SCALE", scale, 1);
    std::vector<std::string> argv = {MODVANE_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    if (parent) enterParentState(*parent);
    execv(pointers[0], pointers.data());
    _exit(127);
  });
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ModvaneProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(MODVANE_PROGRAM, X_OK)) << "the modvane program is not built";
    std::filesystem::create_directories(root_.path() + kImageDir);
  }
  void image(const std::string& name, const std::string& bytes) {
    root_.write(std::string(kImageDir) + "/" + name, bytes);
  }
  // Starts the stand-in module with the scenario options.
  void startModule(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {SIM_PYTHON, MODVANESIM_SCRIPT, "--root", root_.path(),
                                     "--image-out", root_.path() + "/received.bin"};
    argv.insert(argv.end(), options.begin(), options.end());
    module_ = std::make_unique<StandInProcess>(argv);
    ASSERT_TRUE(module_->ready());
  }
  // The stand-in's reports that begin with the text, once it made at least
  // the number expected (a loaded machine can hold the stand-in up for a
  // while) and then had time to see the program's last bytes.
  std::vector<std::string> reports(const std::string& begin, size_t expected = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> found = reportsSoFar(begin);
    while (found.size() < expected && std::chrono::steady_clock::now() < deadline) {
      module_->lines(kReportPollMs);
      found = reportsSoFar(begin);
    }
    module_->lines(kSettleMs);
    return reportsSoFar(begin);
  }
  std::vector<std::string> reportsSoFar(const std::string& begin) {
    std::vector<std::string> found;
    for (const std::string& line : module_->lines())
      if (line.compare(0, begin.size(), begin) == 0) found.push_back(line);
    return found;
  }
  static constexpr int kReportPollMs = 20;
  static constexpr int kSettleMs = 200;

  DeviceRoot root_;
  std::unique_ptr<StandInProcess> module_;
};

TEST_F(ModvaneProgram, CommandLineChecksReportCode14OrTheirOwn) {
  image("app.bcd", "");
  const struct {
    std::vector<std::string> options;
    std::string report;
    int status;
  } cases[] = {
      {{}, "ERROR 14 - must specify --app and/or --bsl\n", 131},
      {{"--bsl"}, "ERROR 14 - missing --httpSrv parameter\n", 131},
      {{"--app", "--hwId", "1"}, "ERROR 14 - hwId must be in the range 0..0\n", 131},
      {{"--app", "--hwId", "-1"}, "ERROR 14 - hwId must be in the range 0..0\n", 131},
      {{"--app", "--hwId", "0x"}, "ERROR 14 - hwId must be in the range 0..0\n", 131},
      // A code that does not read is an option check that fails, never code 0.
      {{"--errCode", "abc"}, "ERROR 14 - --errCode abc: not a number from 1 to 2147483647\n", 131},
      {{"--errCode", "0"}, "ERROR 14 - --errCode 0: not a number from 1 to 2147483647\n", 131},
      {{"--appFile", "nosuch.bcd", "--httpSrv", "h"},
       "ERROR 14 - Unable to open " + root_.path() + kImageDir + "/nosuch.bcd\n",
       131},
      {{"--errCode", "1234"}, "ERROR 1234 - forced exit with --errCode 1234\n", 27},
      {{"--errCode", "70000"},
       "!!! ModvaneDD Error: 70000 not recognized.\n\nERROR 124 - forced exit with --errCode "
       "70000\n",
       199},
      // The SPI device is missing.
      {{"--app", "--httpSrv", "h"},
       "ERROR 111 - Could not open " + root_.path() + "/dev/spidev1.0\n",
       192},
  };
  for (const auto& c : cases) {
    ChildResult result = runModvane(c.options);
    EXPECT_TRUE(endsWith(result.out, c.report + kFailed)) << result.out;
    EXPECT_EQ(c.status, result.exitStatus) << result.out;
  }
}

// An option the parser does not take, or one without its value, stops the
// run before anything is touched: the usage, then the option check's report.
TEST_F(ModvaneProgram, AnUnknownOptionStopsWithTheUsageAndCode14) {
  image("bsl.bcd", "x");
  const struct {
    std::vector<std::string> options;
    const char* named;
  } cases[] = {{{"--bsl", "--appfile", "x.bcd", "--httpSrv", "h"}, "--appfile"},
               {{"--bsl", "--httpSrv"}, "--httpSrv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    ChildResult result = runModvane(c.options);
    EXPECT_TRUE(endsWith(result.out, std::string(kUsage) + "\nERROR 14 - invalid option " + c.named + "\n" +
                                         kFailed))
        << result.out;
    EXPECT_EQ(131, result.exitStatus);
    EXPECT_FALSE(contains(result.out, "Preparing to update BSL")) << result.out;
  }
}

TEST_F(ModvaneProgram, OptionsAreEchoedInTheirOrder) {
  image("my.bcd", "x");
  ChildResult result = runModvane({"--bslFile", "my.bcd", "--hwId", "0", "--httpSrv", "h"});
  EXPECT_EQ(std::string(60, '*') +
                "\nmodvane started with args...\n"
                "   bslFile    = my.bcd\n"
                "   hwId       = 0\n"
                "   httpServ   = h\n\n",
            result.out.substr(0, result.out.find("\n\n") + 2));
  // No UART: module 1's is /dev/ttyS2.
  root_.write("/dev/spidev1.0", "");
  image("bsl.bcd", "x");
  result = runModvane({"--bsl", "--httpSrv", "h"});
  EXPECT_TRUE(endsWith(result.out, "ERROR 121 - Could not open " + root_.path() + "/dev/ttyS2\n" + kFailed))
      << result.out;
  EXPECT_EQ(196, result.exitStatus);
}

TEST_F(ModvaneProgram, HelpPrintsTheUsage) {
  ChildResult result = runModvane({"--help"});
  EXPECT_TRUE(endsWith(result.out, kUsage)) << result.out;
  EXPECT_EQ(0, result.exitStatus);
}

// The usage names exactly the options the parser takes.
TEST_F(ModvaneProgram, UsageListsTheOptionsOfTheParser) {
  std::ostringstream usage;
  printUsage(usage);
  EXPECT_EQ(optionsInTable(modvaneOptionTable()), optionsInUsage(usage.str())) << usage.str();
}

std::string bytesOf(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 7 + 3);
  return bytes;
}

// Image sizes: a part block at the end, whole blocks (one block of padding
// follows), an empty image, and one of more than 100 blocks, which shows its
// progress at the 100th block. The last figure is never above 100 %, though
// the padded blocks pass the image's size.
struct BslImage {
  size_t size;
  const char* progress;  // the line at the 100th block, or nothing
  const char* last;      // the line after the last block
};

std::ostream& operator<<(std::ostream& os, const BslImage& image) { return os << image.size; }

class ModvaneBslImage : public ModvaneProgram, public ::testing::WithParamInterface<BslImage> {};

TEST_P(ModvaneBslImage, GoesInPaddedBlocksAfterTheMenuKeys) {
  const size_t size = GetParam().size;
  const int blocks = static_cast<int>(size / 128 + 1);
  const std::string bytes = bytesOf(size);
  image("bsl.bcd", bytes);
  startModule();
  ChildResult result = runModvane({"--bsl", "--httpSrv", "x"}, kBslScale);
  EXPECT_EQ(0, result.exitStatus) << result.out;
  const std::string sent = std::to_string(blocks * 128);
  EXPECT_TRUE(contains(result.out, std::string(GetParam().last) + "\n   Sent " + sent +
                                       " bytes\n   Waiting for EOT ACK\n"
                                       "   Module 1: PASS\nBSL update SUCCESS\n"))
      << result.out;
  EXPECT_EQ(contains(result.out, "%\r"), GetParam().progress[0] != '\0') << result.out;
  EXPECT_TRUE(contains(result.out, GetParam().progress)) << result.out;
  EXPECT_TRUE(endsWith(result.out, kSuccess)) << result.out;

  // The stand-in checks each block's number, complement and CRC.
  std::vector<std::string> expected = {"reset", "key 01", "key 31", "start"};
  for (int n = 1; n <= blocks; ++n) expected.push_back("block " + std::to_string(n) + " ok");
  expected.push_back("eot " + sent);
  expected.push_back("key 34");
  reports("key 34", 1);
  std::vector<std::string> seen;
  for (const std::string& line : module_->lines())
    if (line.rfind("ready ", 0) == std::string::npos) seen.push_back(line);
  EXPECT_EQ(expected, seen);
  EXPECT_EQ(bytes + std::string(blocks * 128 - size, '\xFF'), readFile(root_.path() + "/received.bin"));
}

// 300 bytes go as 384 (128 % by the bytes sent); 20000 bytes as 157 blocks,
// 12800 bytes of them (64 %) at the 100th.
INSTANTIATE_TEST_SUITE_P(
    ModvaneProgram, ModvaneBslImage,
    ::testing::Values(BslImage{300, "", "   Packet: 3 100%"},
                      BslImage{256, "", "   Packet: 3 100%"}, BslImage{0, "", "   Packet: 1 100%"},
                      BslImage{20000, "   Packet: 100 64%\r", "   Packet: 157 100%"}));

TEST_F(ModvaneProgram, ABlockThatGetsANakOrNoAnswerIsSentAgain) {
  image("bsl.bcd", bytesOf(300));
  startModule({"--nak", "2", "--silent", "3"});
  ChildResult result = runModvane({"--bsl", "--httpSrv", "x"}, kBslScale);
  EXPECT_EQ(0, result.exitStatus) << result.out;
  const std::vector<std::string> expected = {"block 1 ok", "block 2 nak", "block 2 ok",
                                             "block 3 silent", "block 3 ok"};
  EXPECT_EQ(expected, reports("block", expected.size()));
  EXPECT_EQ(bytesOf(300) + std::string(84, '\xFF'), readFile(root_.path() + "/received.bin"));
}

TEST_F(ModvaneProgram, ABlockRefusedElevenTimesGivesTheBlockAckCode) {
  image("bsl.bcd", bytesOf(300));
  startModule({"--refuse", "2"});
  ChildResult result = runModvane({"--bsl", "--httpSrv", "x"}, kBslScale);
  EXPECT_TRUE(endsWith(result.out, "ERROR 1121 - While sending image via UART, timeout waiting for write "
                                   "ACK on module 1\n" + std::string(kFailed)))
      << result.out;
  EXPECT_EQ(4, result.exitStatus);
  std::vector<std::string> expected = {"block 1 ok"};
  expected.insert(expected.end(), 11, "block 2 nak");  // the first send and ten more
  EXPECT_EQ(expected, reports("block", expected.size()));
  EXPECT_TRUE(reports("eot").empty());
}

// A line that only sends noise, acknowledges and start bytes among it, is no
// boot loader, and noise that starts in the middle of a transfer makes its
// acknowledges meaningless: the transfer fails with the block code instead
// of reporting a success.
class ModvaneBslNoise : public ModvaneProgram,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ModvaneBslNoise, FailsTheTransferWithTheBlockCode) {
  image("bsl.bcd", bytesOf(1000));
  startModule(GetParam());
  ChildResult result = runModvane({"--bsl", "--httpSrv", "x"}, kBslScale);
  EXPECT_TRUE(endsWith(result.out, "ERROR 1121 - While sending image via UART, the answers of module 1 "
                                   "do not fit the blocks sent\n" + std::string(kFailed)))
      << result.out;
  EXPECT_EQ(4, result.exitStatus);
  EXPECT_FALSE(contains(result.out, "BSL update SUCCESS")) << result.out;
  EXPECT_TRUE(reports("eot").empty());
}

INSTANTIATE_TEST_SUITE_P(ModvaneProgram, ModvaneBslNoise,
                         ::testing::Values(std::vector<std::string>{"--noise"},
                                           std::vector<std::string>{"--noise-after", "1"}));

TEST_F(ModvaneProgram, AFailedBootLoaderUpdateEndsTheRunBeforeTheApplication) {
  image("bsl.bcd", bytesOf(300));
  image("app.bcd", "");
  startModule({"--no-start"});
  ChildResult result = runModvane({"--app", "--bsl", "--httpSrv", "x"}, kBslScale);
  EXPECT_TRUE(endsWith(result.out, "ERROR 141 - Timeout waiting for xmodem init on module 1\n" +
                                       std::string(kFailed)))
      << result.out;
  EXPECT_FALSE(contains(result.out, "Application update")) << result.out;
  EXPECT_TRUE(reports("rx").empty());
}

TEST_F(ModvaneProgram, AReceiverThatNeverStartsGivesCode141) {
  image("bsl.bcd", bytesOf(300));
  startModule({"--no-start"});
  ChildResult result = runModvane({"--bsl", "--httpSrv", "x"}, kBslScale);
  EXPECT_TRUE(endsWith(result.out, "ERROR 141 - Timeout waiting for xmodem init on module 1\n" +
                                       std::string(kFailed)))
      << result.out;
  EXPECT_EQ(204, result.exitStatus);
  EXPECT_TRUE(reports("block").empty());
}

TEST_F(ModvaneProgram, TheApplicationUpdateDrivesTheHostControlRegistersInOrder) {
  image("app.bcd", "");
  startModule({"--ip-zero-polls", "2"});
  ChildResult result = runModvane({"--app", "--httpSrv", "10.0.0.1"});
  EXPECT_EQ(0, result.exitStatus) << result.out;
  EXPECT_TRUE(endsWith(result.out, "   Application update SUCCESS\n" + std::string(kSuccess))) << result.out;
  EXPECT_TRUE(contains(result.out, "   Waiting for module 1 to obtain an IP Address...\n"
                                   "      BridgeCo IP Address: 192.168.1.20\n"
                                   "      Image file: http://10.0.0.1:80/bcImage/app.bcd\n"))
      << result.out;

  const std::string url = "http://10.0.0.1:80/bcImage/app.bcd";
  // File Transfer: length, 8 fixed bytes, the URL and a 0 byte.
  std::string transferBytes = std::string("\x02\xD1", 2) + static_cast<char>(url.size() + 9) +
                              std::string("\0\0\0\0\x20\0\0\0\0", 9) + url + '\0';
  const std::vector<uint8_t> transfer(transferBytes.begin(), transferBytes.end());
  const std::string ip = "rx 03 38 00 00", status = "rx 01 29 00 00";
  std::vector<std::string> expected = {"rx 00 28 21 20", "rx 01 11 00 00", ip, ip, ip,
                                       "rx " + hexText(transfer), "rx 00 28 26 20"};
  expected.insert(expected.end(), 4, status);  // 0 %, 10 %, 50 %, done
  expected.push_back("rx 00 28 23 20");
  expected.insert(expected.end(), 4, status);  // done (not started yet), 0 %, 50 %, done
  expected.push_back("rx 00 28 24 20");
  EXPECT_EQ(expected, reports("rx", expected.size()));
  EXPECT_EQ(std::vector<std::string>{"url " + url}, reports("url"));
  EXPECT_TRUE(reports("reset").empty());
}

// Far above the few milliseconds modvane takes to end on SIGTERM, and below
// the 12 s its boot-loader upload takes at its own pace.
constexpr int kEndsOnTermWithinMs = 5000;

class ModvaneParentState : public ModvaneProgram,
                           public ::testing::WithParamInterface<ParentState> {};

// Started with its standard descriptors closed, SIGTERM ignored or every
// signal blocked, modvane updates the application as when started from a
// shell, and SIGTERM ends its boot-loader upload while it waits on the reset
// (run at its own pace: the reset alone is given a second).
TEST_P(ModvaneParentState, UpdatesAndEndsOnSigterm) {
  image("app.bcd", "");
  image("bsl.bcd", bytesOf(300));
  const ParentState parent = GetParam();
  startModule();
  ChildResult result = runModvane({"--app", "--httpSrv", "10.0.0.1"}, kAppScale, parent);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(std::vector<std::string>{"url http://10.0.0.1:80/bcImage/app.bcd"}, reports("url", 1));

  ProgramProcess modvane(root_.path(), "modvane");
  modvane.start({MODVANE_PROGRAM, "--bsl", "--httpSrv", "x"}, {},
                [parent] { enterParentState(parent); });
  ASSERT_EQ(std::vector<std::string>{"reset"}, reports("reset", 1));
  ASSERT_TRUE(modvane.signal(SIGTERM));
  int status = 0;
  EXPECT_TRUE(modvane.waitForExit(kEndsOnTermWithinMs, &status));
  EXPECT_EQ(-SIGTERM, status);
}

INSTANTIATE_TEST_SUITE_P(ModvaneProgram, ModvaneParentState, ::testing::ValuesIn(kParentStates),
                         [](const ::testing::TestParamInfo<ParentState>& info) {
                           return std::string(parentStateName(info.param));
                         });

struct AppFailure {
  const char* name;
  std::vector<std::string> module;  // the stand-in's scenario
  std::string report;
  int status;
  bool reset;  // a failure of the module's own update resets it
};

void PrintTo(const AppFailure& failure, std::ostream* out) { *out << failure.name; }

class ModvaneAppFailure : public ModvaneProgram, public ::testing::WithParamInterface<AppFailure> {};

TEST_P(ModvaneAppFailure, IsReportedWithItsCodeAfterTheModuleIsReset) {
  const AppFailure& c = GetParam();
  image("app.bcd", "");
  startModule(c.module);
  ChildResult result = runModvane({"--app", "--httpSrv", "10.0.0.1"});
  EXPECT_TRUE(endsWith(result.out, c.report + kFailed)) << result.out;
  EXPECT_EQ(c.status, result.exitStatus);
  reports("reset", c.reset ? 1 : 0);
  const std::vector<std::string>& lines = module_->lines();
  const auto reset = std::find(lines.begin(), lines.end(), "reset");
  EXPECT_EQ(c.reset, reset != lines.end());
  if (c.reset) {
    EXPECT_TRUE(contains(result.out, "   Application update FAIL\n\nERROR")) << result.out;
    // Nothing reached the module after the reset: it came last.
    EXPECT_EQ(lines.end() - 1, reset);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ModvaneProgram, ModvaneAppFailure,
    ::testing::Values(
        AppFailure{"NotInBootLoader", {"--device-status", "21:05"},
                   "ERROR 114 - Module 1 not in BOOTLOADER_MODE. Read Device Status register response: "
                   "0x21 0x5\n",
                   195, false},
        AppFailure{"NoDeviceStatus", {"--silent-reg", "17"},
                   "ERROR 1141 - Boot to BSL on module 1, timeout error reading Status register\n", 12,
                   false},
        AppFailure{"WriteReportsADownloadError", {"--write", "21:20,22:10,21:25"},
                   "ERROR 1411 - Download ERROR 37: FileNot Found, while downloading image via HTTP on "
                   "module 1\n",
                   48, true},
        AppFailure{"DownloadReportsAnError", {"--download", "22:10,21:25"},
                   "ERROR 1411 - Download ERROR 37: FileNot Found, while downloading image via HTTP on "
                   "module 1\n",
                   48, true},
        AppFailure{"DownloadStuck", {"--download", "22:28"},
                   "ERROR 1231 - Only 40% complete sending img HTTP on module 1\n", 24, true},
        AppFailure{"NoAddress", {"--ip-zero-polls", "-1"},
                   "ERROR 1234 - Timeout waiting for module 1 to get an IP Address\n", 27, true},
        AppFailure{"WriteNeverFinishes", {"--write", "21:20,22:0a"},
                   "ERROR 1244 - Only 10% complete writing img on module 1\n", 31, true},
        AppFailure{"WriteNeverStarts", {"--write", "21:20"},
                   "ERROR 1244 - Timeout waiting for image write to start on module 1\n", 31, true}),
    [](const ::testing::TestParamInfo<AppFailure>& info) { return std::string(info.param.name); });

}  // namespace
