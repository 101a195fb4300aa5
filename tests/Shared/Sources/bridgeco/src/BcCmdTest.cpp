/*
 * Takes a command record through its whole life: built from a type, a register and data, turned
 * into its wire image, printed as one text line, copied, replaced and appended to. The images are
 * the plain bytes, without the escapes and the end mark of the link. The constructor looks its
 * register up in the register table, so the fixture fills that table before each test. Misuse that
 * stops the program is run in a child process, whose signal and error text are then compared.
 */
#include "BcCmd.h"

#include <gtest/gtest.h>

#include <csignal>

#include "BcTestSupport.h"
#include "ChildProcess.h"

namespace {
class BcCmdTest : public ::testing::Test {
 protected:
  // The constructor that takes a register aborts when BcReg::isValid() refuses it, so the table
  // comes before the first such record.
  void SetUp() override { initRegisterTable(); }
};

// The start byte 0xEE would show at the front if toBuffer() appended instead of replacing. The
// size it returns has to agree with wireSize().
Bytes imageOf(const BcCmd& cmd) {
  Bytes image{0xEE};  // replaced whole
  EXPECT_EQ(cmd.toBuffer(image), cmd.wireSize());
  return image;
}
}  // namespace

TEST_F(BcCmdTest, ImagesAndPrintedForms) {
  const char abc[] = "abc";
  Bytes deviceName = bytesOf("Kitchen");
  // Byte 0 is the type and byte 1 the register. A short type then carries its two data bytes; the
  // others carry the length, low byte first, and the data: "abc" to register 88 is 02 58 03 00 61
  // 62 63. Null data counts as length 0 whatever length is passed with it.
  struct Case {
    const char* what;
    BcCmd cmd;
    Bytes image;
    std::string printed;
  } cases[] = {
      {"key", BcCmd(0, 72, 0x29, 0), {0x00, 0x48, 0x29, 0x00}, "FW 72(0x48) l=2    - DRC Cmd: 0x29 - Enter"},
      {"long write", BcCmd(2, 88, abc, 3), {0x02, 0x58, 0x03, 0x00, 'a', 'b', 'c'},
       "VW 88(0x58) l=3    - Device Name: abc"},
      {"long read", BcCmd(3, 71), {0x03, 0x47, 0x00, 0x00}, "VR 71(0x47) l=0    - DRC: Undefined\n"},
      {"null data", BcCmd(2, 88, nullptr, 5), {0x02, 0x58, 0x00, 0x00}, "VW 88(0x58) l=0    - Device Name: "},
      {"short read", BcCmd(1, 17, 5, 6), {0x01, 0x11, 0x05, 0x06},
       "FR 17(0x11) l=2    - Device Status: (0x)[ 05 06 ] "},
      {"device status", BcCmd(0, 17, 0x21, 0), {0x00, 0x11, 0x21, 0x00},
       "FW 17(0x11) l=2    - Device Status: (0x)[ 21 00 ] Ready"},
      {"airplay", BcCmd(0, 227, 0x0A, 0), {0x00, 0xE3, 0x0A, 0x00},
       "FW 227(0xe3) l=2    - AirPlay Stream Status: (0x)[ 0A 00 ] "},
      {"service", BcCmd(2, 208, "\x05\x03\x01\x0e", 4), {0x02, 0xD0, 0x04, 0x00, 5, 3, 1, 14},
       "VW 208(0xd0) l=4    - ServiceCmd: SiriusXM, Acct Status: 14 (AuthFailed)"},
      {"host cmd", BcCmd(2, 64, "\x01\x04\x01\x01", 4), {0x02, 0x40, 0x04, 0x00, 1, 4, 1, 1},
       "VW 64(0x40) l=4    - Host Cmd: UPnP Mute Control = on"},
      {"read with data", BcCmd(3, 105, abc, 3), {0x03, 0x69, 0x03, 0x00, 'a', 'b', 'c'},
       "VR 105(0x69) l=3    - WiFi Site Survey Results: abc"},
      {"type 4", BcCmd(4, 39), {0x04, 0x27, 0x00, 0x00}, "AR 39(0x27) l=0    - CnE Version: "},
      {"long length column", BcCmd(2, 88, deviceName.data(), 7), {0x02, 0x58, 7, 0, 'K', 'i', 't', 'c', 'h', 'e', 'n'},
       "VW 88(0x58) l=7    - Device Name: Kitchen"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageOf(c.cmd), c.image) << c.what;
    EXPECT_EQ(c.cmd.wireSize(), c.image.size()) << c.what;
    EXPECT_EQ(printed(c.cmd), c.printed) << c.what;
  }
  // The length is padded to four columns and a blank, so 1234 just fills them; 12345 is not cut
  // but moves the rest of the line by one.
  Bytes wide(1234, 'x');
  EXPECT_EQ(printed(BcCmd(2, 88, wide.data(), 1234)).substr(0, 22), "VW 88(0x58) l=1234 - D");
  Bytes wider(12345, 'x');
  EXPECT_EQ(printed(BcCmd(2, 88, wider.data(), 12345)).substr(0, 23), "VW 88(0x58) l=12345 - D");
}

TEST_F(BcCmdTest, KindsAndSizes) {
  // Type 4 counts as neither short nor long, yet has a length field and data like a long one: 4 +
  // 5 = 9 bytes.
  BcCmd type4(4, 71, "abcde", 5);
  EXPECT_FALSE(type4.isShort());
  EXPECT_FALSE(type4.isLong());
  EXPECT_EQ(type4.wireSize(), 9u);
  EXPECT_TRUE(type4.isDRCProtocol());
  EXPECT_TRUE(BcCmd(1, 72, 0, 0).isShort());
  EXPECT_TRUE(BcCmd(3, 72).isLong());
  // A short record is 4 bytes whatever it holds, as its data bytes stand where others have the
  // length.
  EXPECT_EQ(BcCmd(1, 72, 9, 9).wireSize(), 4u);

  BcCmd unknownType;
  unknownType.setType(7);
  unknownType.setReg(72);
  // The type is printed as the raw character 7, not as a digit.
  EXPECT_EQ(printed(unknownType), std::string("UNKNOWN (\x07) 72(0x48) l=0    - DRC Cmd: 0x00 - ??"));
  // A record parsed from the module may name a register outside the table.
  BcCmd parsed;
  parsed.setReg(9);
  EXPECT_EQ(printed(parsed), "FW 9(0x9) l=0    - ??: Undefined");
}

TEST_F(BcCmdTest, DataTextViewAndCopies) {
  // The length counts all 5 bytes, while the text ends at the zero inside them. Reading at or past
  // the length gives 0, also at 80000, which still lies inside the buffer of 81924 bytes.
  BcCmd cmd(2, 88, "ab\0cd", 5);
  EXPECT_EQ(cmd.getLength(), 5);
  EXPECT_EQ(cmd.getString(), "ab");
  EXPECT_EQ(cmd.getDataAt(3), 'c');
  EXPECT_EQ(cmd.getDataAt(5), 0);
  EXPECT_EQ(cmd.getDataAt(80000), 0);

  BcCmd copy;
  copy = cmd;
  copy.setHeader(3);
  // The images stay equal although the headers differ: toBuffer() leaves the header out, while
  // copying keeps it.
  EXPECT_EQ(imageOf(copy), imageOf(cmd));
  BcCmd constructed(copy);
  EXPECT_EQ(constructed.getHeader(), 3);
  EXPECT_EQ(constructed.getLength(), 5);

  cmd.clear();
  EXPECT_EQ(cmd.getString(), "");
  EXPECT_EQ(cmd.getLength(), 0);
  EXPECT_EQ(cmd.getReg(), 0);
  EXPECT_EQ(cmd.getData0(), 0);

  // Data after a shorter replacement read as zeros.
  BcCmd replaced(2, 88, "longer text", 11);
  // Without clearing the old bytes the text would read "oknger text" here, and "xk" after the next
  // replacement.
  replaced.setShortData('o', 'k');
  EXPECT_EQ(replaced.getString(), "ok");
  replaced.setData("x", 1);
  EXPECT_EQ(replaced.getString(), "x");
  EXPECT_EQ(replaced.getData1(), 0);

  // Setting single bytes stores them but leaves the length at 0.
  BcCmd bytes;
  bytes.setData0(0x12);
  bytes.setData1(0x34);
  EXPECT_EQ(bytes.getData()[1], 0x34);
  EXPECT_EQ(bytes.getLength(), 0);
}

TEST_F(BcCmdTest, AppendIsBoundedByThePacketLength) {
  BcCmd view(2, 71, "<view>", 6);
  EXPECT_TRUE(view.appendData("</view>", 7));
  EXPECT_EQ(view.getString(), "<view></view>");
  EXPECT_EQ(view.getLength(), 13);

  // 13 bytes are in already, so this block fills the record exactly to its limit.
  Bytes block(BC_CMD_MAX_LONG_DATA - 13, 'x');
  EXPECT_TRUE(view.appendData(block.data(), block.size()));
  EXPECT_EQ(view.getLength(), BC_CMD_MAX_LONG_DATA);
  // Full to the last byte: the text view stops at the data's end.
  EXPECT_EQ(view.getString().size(), BC_CMD_MAX_LONG_DATA);
  // A refused append returns false and changes nothing, neither the length nor the last byte;
  // setData() with too much aborts instead.
  EXPECT_FALSE(view.appendData("y", 1));
  EXPECT_EQ(view.getLength(), BC_CMD_MAX_LONG_DATA);
  EXPECT_EQ(view.getDataAt(BC_CMD_MAX_LONG_DATA - 1), 'x');

  BcCmd big(2, 71);
  // This one piece is larger than the whole buffer and is refused as a whole, not cut to fit.
  Bytes huge(BC_CMD_BUFFER_SIZE + 10, 'z');
  EXPECT_FALSE(big.appendData(huge.data(), huge.size()));
  EXPECT_EQ(big.getLength(), 0);
}

TEST_F(BcCmdTest, DrcViewsPrintTheirTextOrTheTimeUpdate) {
  std::string update = "<update><value id=\"timep\" min=\"0\" max=\"300\">1:05</value></update>";
  BcCmd timeUpdate(2, 71, update.data(), static_cast<int>(update.size()));
  EXPECT_EQ(printed(timeUpdate), "VW 71(0x47) l=65   - DRC: Undefined - timep update: 1:05");

  // This view has a timep value with a max as well, but at this length it prints in full on a line
  // of its own.
  std::string view = "<view id=\"play\"><value id=\"timep\" max=\"1\">0:01</value><text id=\"x\">long long text</text></view>";
  ASSERT_GT(view.size(), 92u);
  BcCmd longView(2, 71, view.data(), static_cast<int>(view.size()));
  EXPECT_EQ(printed(longView), "VW 71(0x47) l=" + std::to_string(view.size()) + "   - DRC: Undefined\n" + view);

  // With no max attribute the time is not picked out, so the text after "timep update: " stays
  // empty although the value is 7.
  std::string noMax = "<value id=\"timep\">7</value>";
  EXPECT_EQ(printed(BcCmd(2, 71, noMax.data(), static_cast<int>(noMax.size()))),
            "VW 71(0x47) l=27   - DRC: Undefined - timep update: ");
}

TEST_F(BcCmdTest, ProgrammingErrorsStopTheProgram) {
  ChildResult invalid = runInChild([] { BcCmd cmd(0, 9); });
  EXPECT_EQ(invalid.signal, SIGABRT);
  EXPECT_NE(invalid.err.find("AssertMsg"), std::string::npos);
  EXPECT_NE(invalid.err.find("BcCmd::BcCmd() -- invalid register\nBcReg::isValid(regAddr)\n"), std::string::npos)
      << invalid.err;

  // One byte more than the buffer holds: 81925 fails the first check, against the buffer size.
  Bytes capacity(BC_CMD_BUFFER_SIZE + 1, 'x');
  ChildResult tooLong = runInChild([&capacity] { BcCmd().setData(capacity.data(), BC_CMD_BUFFER_SIZE + 1); });
  EXPECT_EQ(tooLong.signal, SIGABRT);
  EXPECT_EQ(tooLong.err.rfind("+- ValidateRange Failed ---", 0), 0u) << tooLong.err;
  EXPECT_NE(tooLong.err.find("value greater than max: (value) length = 81925, (max) sizeof(BcCmdBuffer) = 81924\n"
                             "in Shared/Sources/bridgeco/src/protocol/BcCmd.cpp:"),
            std::string::npos)
      << tooLong.err;

  // The length field cannot carry more than a long packet holds.
  ChildResult capacityOnly = runInChild([&capacity] { BcCmd().setData(capacity.data(), BC_CMD_BUFFER_SIZE); });
  // 81924 bytes fit the buffer and pass that first check, but the second one stops them at 65535.
  EXPECT_EQ(capacityOnly.signal, SIGABRT);
  EXPECT_NE(capacityOnly.err.find("length = 81924, (max) packet data = 65535"), std::string::npos);

  BcCmd largest;
  largest.setData(capacity.data(), BC_CMD_MAX_LONG_DATA);
  EXPECT_EQ(largest.getLength(), BC_CMD_MAX_LONG_DATA);
}
