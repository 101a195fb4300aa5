// The coprocessor access on the simulated chip: byte order, the hex dump and
// what the log shows of register accesses.
#include "AcpDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "AcpLog.h"
#include "DevicePath.h"
#include "Authrel.h"
#include "SimAcpChip.h"

namespace {

// Runs the register, hex dump and byte swap functions against a simulated chip and checks their
// results, stderr output and log lines. The fixture installs the simulated bus and routes the cacp
// stream into log_, which logLines() then splits for comparison. The chip configuration and
// theAcpDevice are globals shared by the tests, so a test configures the chip before acpOpen and
// TearDown puts both back.
class AcpDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ACPBUS_Install(SIMACP_Bus);
    registerAppDebugStreams();
    RegisterDebugStream("acpdevicetest", &log_);
    // The target names the stream registered just above, so the registration has to come first.
    RedirectDebugStream("cacp=Sacpdevicetest");
  }
  void TearDown() override {
    // Redirected before log_ is unregistered, because log_ is destroyed with the fixture.
    RedirectDebugStream("cacp=n");
    UnregisterDebugStream("acpdevicetest");
    simAcpConfigure(SimAcpConfig());
    theAcpDevice = AcpDevice();
  }
  // The log without the stream name and time of each line.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream text(log_.str());
    // The prefix must be exactly 33 characters wide; substr throws std::out_of_range on a shorter
    // line.
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(33));
    return lines;
  }
  std::ostringstream log_;
};

TEST_F(AcpDeviceTest, SwapBytesReversesInPlace) {
  struct Case {
    std::string in, out;
  };
  for (Case c : {Case{"", ""}, Case{"a", "a"}, Case{"ab", "ba"}, Case{"\x12\x34\x56\x78", "\x78\x56\x34\x12"}}) {
    std::string data = c.in;
    EXPECT_EQ(&data[0], acpSwapBytes(&data[0], static_cast<int>(data.size())));
    EXPECT_EQ(c.out, data);
  }
}

TEST_F(AcpDeviceTest, DumpHexBreaksTheLineAfterEvery16Bytes) {
  std::string bytes;
  // The last value, 0xF0 + 16 = 0x100, is cut to one byte and dumps as 00.
  for (int i = 0; i < 17; ++i) bytes += static_cast<char>(0xF0 + i);
  testing::internal::CaptureStderr();
  acpDumpHex("name", bytes.data(), 17);
  acpDumpHex("sixteen", bytes.data(), 16);
  acpDumpHex("none", bytes.data(), 0);
  // A full row ends its own line and the dump adds a final newline, so 16 bytes leave a blank line
  // while 17 do not.
  EXPECT_EQ(
      "name\nF0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n00 \n"
      "sixteen\nF0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n\n"
      "none\n\n",
      testing::internal::GetCapturedStderr());
}

TEST_F(AcpDeviceTest, AnUnopenedDeviceLogsEveryAccessAndTransfersNothing) {
  SimAcpConfig absent;
  absent.absent = true;
  simAcpConfigure(absent);
  EXPECT_EQ(kAcpFailed, acpOpen(theAcpDevice));
  // Nonzero values make any write to the buffer by the failed read visible.
  char id[4] = {1, 2, 3, 4};
  EXPECT_EQ(kAcpFailed, acpReadReg(theAcpDevice, kAcpRegDeviceId, 4, id));
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), std::string(id, 4)) << "destination untouched";
  EXPECT_EQ(kAcpFailed, acpWriteReg(theAcpDevice, kAcpRegChallengeLength, 2, id));
  EXPECT_EQ((std::vector<std::string>{"Error opening file:" + devicePath("/dev/i2c-0"), "Read reg:4 Len:4",
                                      "Invalid fdACP", "Write reg:20 Len:2", "Invalid fdACP"}),
            logLines());
}

TEST_F(AcpDeviceTest, TheLogStaysInHexadecimalAfterARegisterAccess) {
  SimAcpConfig config;
  config.busyPolls = 0;
  simAcpConfigure(config);
  ASSERT_EQ(kAcpDone, acpOpen(theAcpDevice));
  char info[8 + 300];
  testing::internal::CaptureStderr();  // the dumps
  EXPECT_EQ(300, acpReadInfo(theAcpDevice, info, sizeof info));
  char signature[128];
  const std::string challenge(20, 'c');
  EXPECT_EQ(128, acpSign(theAcpDevice, challenge.data(), 20, signature, sizeof signature));
  testing::internal::GetCapturedStderr();
  std::vector<std::string> lines = logLines();
  // Lengths in hexadecimal: 300 is 12c, 20 is 14 and 128 is 80. Whole lines must match, but their
  // order is not checked.
  for (const char* expected : {"certificateSize: 12c", "Read reg:31 Len:12c", "Write reg:21 Len:14",
                               "Read reg:12 Len:80"}) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected)) << expected;
  }
}

}  // namespace
