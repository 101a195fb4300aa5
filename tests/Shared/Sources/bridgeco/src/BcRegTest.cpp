/*
 * Checks the module's register table against a hand-written list, then checks the texts made from
 * register values and status codes. The table belongs to the process and not to a test, so the
 * tests share it, and the fixture fills it only when the init count is 0. Calls that must abort
 * run in a child process, so the test run itself goes on. One test empties the tables and fills
 * them again, and the others need them full.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "BcDRC.h"
#include "BcReg.h"
#include "BcTestSupport.h"
#include "ChildProcess.h"

namespace {
class BcRegTest : public ::testing::Test {
 protected:
  // GoogleTest runs this before each TEST_F body. It cannot call BcReg::init() outright, since a
  // second init without a reset aborts; the helper looks at the init count first.
  void SetUp() override { initRegisterTable(); }
};

// One-letter names keep the rows of the table below short enough to compare by eye.
constexpr uint8_t S = BcReg::kShort;
constexpr uint8_t L = BcReg::kLong;

// What one register must report. The number is an int so that a failure message prints it as a
// number; a uint8_t would be streamed as a character.
struct Row {
  int reg;
  const char* name;
  uint8_t size;
  uint8_t access;
};
// The module's registers as the module documents them.
const Row kRows[] = {
      {0, "Read All", S, 3},
      {5, "Stream Attribute", S, 1},
      {6, "Audio Format", S, 1},
      {7, "Channel Assignment", S, 1},
      {8, "Freq/Chan Group", S, 1},
      {12, "Reg Changed", S, 3},
      {16, "DM1 Mute", S, 3},
      {17, "Device Status", S, 2},
      {19, "EVMDMP3 Mute", S, 3},
      {37, "Image Version", L, 2},
      {38, "BSL Version", L, 2},
      {39, "CnE Version", L, 2},
      {40, "HCR Ctl", L, 1},
      {41, "HCR Status", L, 2},
      {42, "DCR Ctl", L, 1},
      {43, "DCR Status", L, 2},
      {44, "XMODEM Module", L, 2},
      {45, "XMODEM Host", L, 1},
      {46, "Web Page Version", L, 2},
      {47, "Language", L, 1},
      {48, "Content Browser Switch", L, 1},
      {49, "UART Protocol", L, 1},
      {50, "Network Status", S, 3},
      {51, "MAC Address", L, 3},
      {52, "User Profiles", S, 2},
      {53, "Active IP Profile", S, 3},
      {54, "Selected Profile", S, 3},
      {55, "DHCP Client", S, 3},
      {56, "IP Address", L, 3},
      {57, "Network Mask", L, 3},
      {58, "Default Gateway", L, 3},
      {59, "Proxy", S, 3},
      {60, "Proxy Server", L, 3},
      {61, "Proxy Port", L, 3},
      {62, "DNS Server 1", L, 3},
      {63, "DNS Server 2", L, 3},
      {64, "Host Cmd", L, 3},
      {65, "Telnet Command", L, 3},
      {66, "Telnet Response", L, 3},
      {67, "Forbit UPnP Update", S, 3},
      {69, "CnE", L, 3},
      {70, "DRC Update", S, 1},
      {71, "DRC", L, 2},
      {72, "DRC Cmd", S, 3},
      {73, "DRC Lines", S, 1},
      {74, "DRC Refresh", S, 1},
      {75, "Curr Stream Title", L, 2},
      {76, "Curr Stream URL", L, 2},
      {77, "Curr Stream Mime Type", S, 2},
      {78, "Play Stream Title", L, 2},
      {79, "Play Stream URL", L, 2},
      {80, "Play Mime Type", S, 2},
      {81, "Stream File Type", S, 2},
      {82, "Play Preset", S, 3},
      {83, "Store Preset", S, 1},
      {84, "Get Preset Name", S, 2},
      {85, "Set Preset Name", L, 1},
      {86, "Get Num presets", S, 2},
      {87, "Cardea Security Level", S, 2},
      {88, "Device Name", L, 3},
      {89, "Attached Dev Status", L, 3},
      {90, "Active WiFi Profile", S, 3},
      {91, "Selected WiFi Profile", S, 3},
      {92, "WiFi Security", L, 3},
      {93, "WiFi IBSS", L, 3},
      {94, "WiFi SSID", L, 3},
      {95, "WEP Authentication", L, 3},
      {96, "WEP Key Index", S, 3},
      {97, "WEP Key 0", L, 3},
      {98, "WEP Key 1", L, 3},
      {99, "WEP Key 2", L, 3},
      {100, "WEP Key 3", L, 3},
      {101, "WiFi WPA Cipher", L, 3},
      {102, "WiFi WPA Pass Phrase", L, 3},
      {104, "WiFi Site Survey", L, 1},
      {105, "WiFi Site Survey Results", L, 2},
      {106, "WiFi Cnxn Status", S, 3},
      {107, "WiFi Control", S, 3},
      {108, "WPS Command", L, 3},
      {116, "S-JIS Ctl", L, 3},
      {117, "Telnet Shell Port Num", S, 1},
      {118, "UART Port Select", L, 1},
      {119, "TCP/IP Tunner Port Num", L, 1},
      {120, "TCP/IP Tunnel Rx Data", L, 2},
      {121, "TCP/IP Tunnel Tx Data", L, 1},
      {122, "Dev Attach Status", S, 2},
      {123, "Child Menu", L, 1},
      {124, "Net API Port", L, 3},
      {206, "NTP Data", L, 1},
      {207, "NTP Time", L, 2},
      {208, "ServiceCmd", L, 3},
      {209, "File Transfer", L, 3},
      {215, "UPnP Get Sort Capabilities", L, 3},
      {216, "UPnP Set Sort Capabilities", L, 3},
      {220, "Path Recovery, Browse", L, 3},
      {221, "Path Recovery, Browse Status", S, 3},
      {222, "Path Recovery, Play", L, 3},
      {223, "Path Recovery, Play Status", S, 3},
      {226, "AirTunes Service", S, 3},
      {227, "AirPlay Stream Status", S, 2},
      {228, "Volume Host Change", S, 3},
      {229, "ACP Session", S, 3},
      {230, "ACP Access", L, 3},
      {232, "Inactivity Timeout Status", S, 3},
      {233, "WHADeviceStatusInfo", L, 3},
      {234, "WHAStatusInfoSettings", L, 3},
      {235, "WHAConfigurationSettings", S, 3},
      {236, "WHAZoneControlSettings", S, 3},
      {237, "WHAZoneControlStatus", S, 3},
      {249, "Spotify", S, 3},
      {250, "SpotifyPlaybackStatus", S, 2},
};

// Passes the bytes as pointer and length, so zero bytes inside the data survive. An empty vector
// arrives as length 0, perhaps with a null pointer, and the caller must still get a text.
std::string valueText(uint8_t reg, const Bytes& data) {
  return BcReg::valueText(reg, data.data(), static_cast<int>(data.size()));
}
}  // namespace

// The count and the rows work as a pair: with 111 valid registers in total and 111 different rows
// that are each valid, the table can hold no register that the list lacks.
TEST_F(BcRegTest, TableHoldsEveryRegisterWithNameKindAndAccess) {
  int valid = 0;
  // The counter is an int because a uint8_t wraps from 255 to 0 and would never end the loop. Each
  // true result adds 1 to the sum.
  for (int reg = 0; reg < 256; ++reg) valid += BcReg::isValid(static_cast<uint8_t>(reg));
  EXPECT_EQ(valid, 111);
  // Guards the list itself: a row added or lost here fails at once, apart from what the table
  // says.
  EXPECT_EQ(sizeof kRows / sizeof kRows[0], 111u);
  for (const Row& row : kRows) {
    uint8_t reg = static_cast<uint8_t>(row.reg);
    // An ASSERT and not an EXPECT, because the lookups below need a known register; access() on an
    // unknown one aborts the whole process.
    ASSERT_TRUE(BcReg::isValid(reg)) << row.reg;
    EXPECT_EQ(BcReg::info(reg).name, row.name) << row.reg;
    EXPECT_EQ(BcReg::size(reg), row.size) << row.reg;
    // Size, isShort and isLong are checked against the same column, so a register is exactly one
    // of the two kinds.
    EXPECT_EQ(BcReg::isShort(reg), row.size == S) << row.reg;
    EXPECT_EQ(BcReg::isLong(reg), row.size == L) << row.reg;
    EXPECT_EQ(BcReg::access(reg), row.access) << row.reg;
  }
  // Numbers from the gaps of the list: 9 lies between 8 and 12, 68 between 67 and 69, and 251 is
  // just past the last row, 250.
  for (int reg : {1, 9, 68, 103, 125, 205, 231, 251}) EXPECT_FALSE(BcReg::isValid(static_cast<uint8_t>(reg))) << reg;
}

// Each call breaks a precondition that ends in abort(). The test reads the signal that ended the
// child and the message it left, and the message includes the text of the failed condition.
TEST_F(BcRegTest, ProgrammingErrorsStopTheProgram) {
  // Register 9 is in the gap between 8 and 12, so the validity check fails before any access value
  // can be returned.
  ChildResult unknown = runInChild([] { BcReg::access(9); });
  EXPECT_EQ(unknown.signal, SIGABRT);
  EXPECT_NE(unknown.err.find("Invalid Register\t\nisValid(reg)\n"), std::string::npos) << unknown.err;

  // Languages run from 1 to 7, so 0 is the nearest code below the range.
  ChildResult language = runInChild([] { BcReg::languageCode(0); });
  EXPECT_EQ(language.signal, SIGABRT);
  // The message carries the code as a raw character, here a zero byte. The expected text is built
  // as a std::string because a plain literal would end at that byte and the search would miss what
  // follows.
  EXPECT_NE(language.err.find(std::string("Invalid language code ") + '\0' + "\nisValidLanguage(language)\n"),
            std::string::npos);

  // The fixture has already made the first call, so this one is the second and breaks the rule
  // that the count is 1.
  ChildResult twice = runInChild([] { BcReg::init(); });
  EXPECT_EQ(twice.signal, SIGABRT);
  EXPECT_NE(twice.err.find("BcReg::init() called more than once!\n(1==initCount)\n"), std::string::npos);
}

// The reset leaves both tables as a process starts with them, so init may
// run again and fills them as the first did.
TEST_F(BcRegTest, ResetEmptiesBothTablesAndAllowsInitAgain) {
  // These four checks prove that the tables are full beforehand; without them the emptiness checks
  // after the reset could pass for a table that was never filled.
  ASSERT_EQ(BcReg::initCount(), 1);
  ASSERT_TRUE(BcReg::isValid(BC_REG_DEVICE_STATUS));
  const uint8_t playPause = 0xb3;
  ASSERT_TRUE(BcDRC::isValidKey(playPause));
  ASSERT_NE(BcDRC::pandoraErrorText(0), "");

  // One call clears the registers, the init count and the key and error tables of BcDRC. Lookups
  // on the emptied tables answer false or an empty text and do not abort.
  BcReg_Reset();
  EXPECT_EQ(BcReg::initCount(), 0);
  EXPECT_FALSE(BcReg::isValid(BC_REG_DEVICE_STATUS));
  EXPECT_FALSE(BcReg::isValid(BC_REG_READ_ALL));
  EXPECT_FALSE(BcDRC::isValidKey(playPause));
  EXPECT_EQ(BcDRC::pandoraErrorText(0), "");

  // The count is 0 again, so this call passes the once-only check. It fills the BcDRC tables as
  // well, which the key name and the error text below show.
  BcReg::init();
  EXPECT_EQ(BcReg::initCount(), 1);
  EXPECT_EQ(BcReg::info(BC_REG_DEVICE_STATUS).name, "Device Status");
  EXPECT_EQ(BcDRC::keyName(playPause), "Play/Pause");
  EXPECT_EQ(BcDRC::pandoraErrorText(0), "Internal Server Error.");
}

// Codes start at 1, so code 1 is "Arabic" at index 0 and code 7 is "Spanish" at index 6. For a bad
// code languageName() returns "Undefined", whereas languageCode() aborts.
TEST_F(BcRegTest, Languages) {
  const char* names[] = {"Arabic", "Chinese", "English", "French", "German", "Russian", "Spanish"};
  const char* codes[] = {"ara", "chs", "eng", "fre", "ger", "rus", "spa"};
  for (int code = 1; code <= 7; ++code) {
    EXPECT_TRUE(BcReg::isValidLanguage(code));
    EXPECT_EQ(BcReg::languageName(code), names[code - 1]);
    EXPECT_EQ(BcReg::languageCode(code), codes[code - 1]);
  }
  EXPECT_FALSE(BcReg::isValidLanguage(0));
  EXPECT_FALSE(BcReg::isValidLanguage(8));
  EXPECT_EQ(BcReg::languageName(0), "Undefined");
}

TEST_F(BcRegTest, AccountStatusCodes) {
  // The accepted Pandora codes have gaps, for example at 5, 15 and 17 to 22, so they are listed
  // one by one. The Sirius codes are the unbroken range 0 to 30.
  const int pandoraValid[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 23, 29, 30};
  // Runs through each value a byte can have, so a code accepted by mistake is found as surely as
  // one that is refused.
  for (int code = 0; code < 256; ++code) {
    bool listed = std::find(std::begin(pandoraValid), std::end(pandoraValid), code) != std::end(pandoraValid);
    EXPECT_EQ(BcReg::isValidServiceCmdPandoraStatus(static_cast<uint8_t>(code)), listed) << code;
    EXPECT_EQ(BcReg::isValidServiceCmdSiriusStatus(static_cast<uint8_t>(code)), code <= 30) << code;
  }
  EXPECT_EQ(BcReg::siriusStatusText(14), "AuthFailed");
  EXPECT_EQ(BcReg::siriusStatusText(19), "InvalidClientCerttificate");
  EXPECT_EQ(BcReg::siriusStatusText(30), "NetworkError");
  // 31 is the first code past the Sirius range and gets the fallback text.
  EXPECT_EQ(BcReg::siriusStatusText(31), "Undefined");
  EXPECT_EQ(BcReg::pandoraStatusText(16), "InvvalidEmailAddress");
  // An unlisted Pandora code is shown as a character in front of the fallback text: 0x41 is the
  // letter A.
  EXPECT_EQ(BcReg::pandoraStatusText(0x41), "(A) Undefined");
  // The first argument picks the status table: 2 leads to the Pandora texts and 5 to the Sirius
  // ones. Service 3 has no table, so even status 0 gets the text for an unknown service.
  EXPECT_EQ(BcReg::serviceStatusText(2, 29), "UserNotfound");
  EXPECT_EQ(BcReg::serviceStatusText(5, 8), "UpdateReqiured");
  EXPECT_EQ(BcReg::serviceStatusText(3, 0), "Undefined status for unknown service");
}

// A short register has two bytes. Both are printed in hex first and the meaning follows, so a
// value without a meaning still shows its bytes and ends after the blank, as 0x22 does for
// register 17. For register 73 the second byte counts: '8' is 0x38 and gives "8 lines per page".
TEST_F(BcRegTest, ShortValueTexts) {
  struct Case {
    uint8_t reg, b0, b1;
    std::string text;
  } cases[] = {
      {17, 0x21, 0, "(0x)[ 21 00 ] Ready"},
      {17, 0x25, 0, "(0x)[ 25 00 ] NeedsReboot"},
      {17, 0x22, 0, "(0x)[ 22 00 ] "},
      {55, 1, 0, "(0x)[ 01 00 ] DHCP Active"},
      {55, 0, 0, "(0x)[ 00 00 ] Use Static IP"},
      {73, 0, '8', "(0x)[ 00 38 ] 8 lines per page"},
      {77, 'a', 0, "(0x)[ 61 00 ] a"},
      {80, 'v', 0, "(0x)[ 76 00 ] v"},
      {81, 0x2D, 0, "(0x)[ 2D 00 ] SiriusXM"},
      {81, 0x28, 0, "(0x)[ 28 00 ] Pandora"},
      {81, 0x25, 0, "(0x)[ 25 00 ] "},
      {107, 0, 0, "(0x)[ 00 00 ] on"},
      {107, 2, 0, "(0x)[ 02 00 ] off"},
      {122, 3, 0, "(0x)[ 03 00 ] USB Attached"},
      {122, 2, 0, "(0x)[ 02 00 ] USB Removed"},
      {227, 8, 0, "(0x)[ 08 00 ] Flush"},
      {227, 0x0A, 0, "(0x)[ 0A 00 ] "},
      {229, 3, 0xFF, "(0x)[ 03 FF ] Error"},
      {16, 1, 2, "(0x)[ 01 02 ] "},
  };
  // The cast makes a failing register print as a number and not as a character.
  for (const Case& c : cases) EXPECT_EQ(BcReg::shortValueText(c.reg, c.b0, c.b1), c.text) << int(c.reg);
}

// Register 208 data is service, command, length and payload. In {5, 3, 1, 14} service 5 is
// SiriusXM and the one payload byte, 14, is the status "AuthFailed". The length limits the text,
// so 3 cuts "bobx" to "bob", but a length of 9 with two bytes present gives just "bo".
TEST_F(BcRegTest, LongValueTexts) {
  // For register 69 the second byte of the path forms is the path length: 0x11 is 17, the length
  // of "AirTunes/Password", and what follows is the value. The literals are joined with + because
  // in "\x11AirTunes" the A would be read as another hex digit.
  struct Case {
    uint8_t reg;
    // May hold zero bytes. In register 37 the text ends at the first one, so 'I', '1', 0, 'x'
    // gives "I1".
    Bytes data;
    // The full expected text. Passwords and keys appear here as a mask with their byte count, so a
    // changed format must not let the value itself through.
    std::string text;
  } cases[] = {
      {72, {0x29, 0}, "0x29 - Enter"},
      {88, bytesOf("Kitchen"), "Kitchen"},
      {37, {'I', '1', 0, 'x'}, "I1"},
      {220, bytesOf("a/b"), "\na/b"},
      {69, {1, 64, 'o', 'k', 0}, "ok"},
      {69, {'x', 65, 'y', 0}, "xAy"},
      {208, {5, 3, 1, 14}, "SiriusXM, Acct Status: 14 (AuthFailed)"},
      {208, {2, 14, 1, 0}, "Pandora, Device Login: 0 (Success)"},
      {208, {2, 15, 1, 5}, "Pandora, Device Logout: 5 ((\x05) Undefined)"},
      {208, {2, 1, 3, 'b', 'o', 'b', 'x'}, "Pandora, username: bob"},
      {208, {2, 1, 9, 'b', 'o'}, "Pandora, username: bo"},
      {208, {2, 2, 3, 's', 'e', 'c'}, "Pandora, password: **** (3 bytes)"},
      {208, {'Q', 7}, "Unknown Service Q, Unknown Cmd 7"},
      {102, bytesOf("secret"), "**** (6 bytes)"},
      {97, bytesOf("0123456789"), "**** (10 bytes)"},
      {100, bytesOf("key"), "**** (3 bytes)"},
      // Writes to a password entry or parameter show the path, not the value.
      {69, bytesOf(std::string("W\x11") + "AirTunes/Password" + "pw"), "AirTunes/Password **** (2 bytes)"},
      {69, bytesOf(std::string("U\x0b") + "WebPassword" + std::string("\x07\0\0\0", 4)), "WebPassword **** (4 bytes)"},
      {69, bytesOf(std::string("W\x11") + "AirTunes/Password"), "AirTunes/Password **** (0 bytes)"},
      {69, bytesOf(std::string("R\x11") + "AirTunes/Password"), "AirTunes/Password"},
      {64, {1, 4, 1, 1}, "UPnP Mute Control = on"},
      {64, {2, 4, 1, 0}, "WHA Mute Control = off"},
      {64, {3, 1, 0, 2}, "Apple External Control State = 2,  H->B Ext Ctl OK"},
      {64, {9, 1, 0, 10}, "UNKNOWN External Control State = 10,  ???"},
      {64, {4, 2, 0, 100, 0, 5}, "NAP Volume Control =   max=100  min=0  step=5"},
      {64, {5, 3, 0, 40}, "Spotify Volume Level = 40"},
      {64, {1, 5, 0, 7}, "UPnP External Volume Request = : 7"},
      {64, {1, 6, 0, 7}, "UPnP Unknown Command Type, 7"},
      {64, {}, "UNKNOWN Unknown Command Type, 0"},
      {230, {1, 2}, "Undefined"},
      {71, bytesOf("<view/>"), "Undefined"},
  };
  // The empty data for register 64 goes through here too and must give the text for an unknown
  // command, with 0 in place of the missing value.
  for (const Case& c : cases) EXPECT_EQ(valueText(c.reg, c.data), c.text) << int(c.reg);
}
