// The module's answers on SPI: reading one, its size limit, and what modvane
// reads from it; the XMODEM CRC.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "ModuleAnswer.h"
#include "ModvaneDD.h"
#include "ModvaneReport.h"

namespace {

// The module's side of a SPI device: what it sends is read by the updater; a
// read that finds nothing gives no byte, as on the stand-in.
class AnswerReading : public ::testing::Test {
 protected:
  // The updater reads fds_[0] and the module writes fds_[1]. The updater's end is non-blocking,
  // since a read on an empty socket would otherwise wait for ever and the tries would never run
  // out.
  void SetUp() override {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_));
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // The bytes wait in the socket's buffer, so a test can send a whole answer first and read it
  // afterwards in the same thread.
  void moduleSends(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fds_[1], bytes.data(), bytes.size()));
  }
  int read(ModuleAnswer& answer, int tries = 3) { return updater_.readResponse(fds_[0], tries, answer); }

  int fds_[2];
  ModvaneDD updater_{0, "http://x:80/bcImage/app.bcd", "app", "bsl"};
};

// The two leading 0xFF are idle bytes; 00 11 23 00 is stored, giving length 4, and the last 0xFF
// ends the answer. data0 is the third stored byte, 0x23.
TEST_F(AnswerReading, IdleBytesBeforeTheAnswerAreSkippedAndTheEndMarkIsNotStored) {
  moduleSends({0xFF, 0xFF, 0x00, 0x11, 0x23, 0x00, 0xFF});
  ModuleAnswer answer;
  EXPECT_EQ(MODULE_ANSWER_OK, read(answer));
  EXPECT_EQ(4u, answer.length());
  EXPECT_EQ(0x23, answer.data0());
  EXPECT_TRUE(isBootLoaderMode(answer.data0()));
}

TEST_F(AnswerReading, SixtyThreeBytesFitAndSixtyFourOverflow) {
  std::vector<uint8_t> bytes(63, 0x30);
  bytes.push_back(0xFF);
  moduleSends(bytes);
  ModuleAnswer answer;
  EXPECT_EQ(MODULE_ANSWER_OK, read(answer));
  EXPECT_EQ(63u, answer.length());

  // Now 64 data bytes come before the end mark, one more than an answer holds.
  bytes.insert(bytes.begin(), 0x30);
  moduleSends(bytes);
  EXPECT_EQ(MODULE_ANSWER_OVERFLOW, read(answer));
  EXPECT_STREQ("buffer full", statusReadErrorText(MODULE_ANSWER_OVERFLOW));
}

// 0xFF before any data is idle, so three of them use up the reads without starting an answer. The
// second read finds the socket empty and gives the same result.
TEST_F(AnswerReading, NoAnswerWithinTheTriesIsATimeout) {
  moduleSends({0xFF, 0xFF, 0xFF});
  ModuleAnswer answer;
  EXPECT_EQ(MODULE_ANSWER_NONE, read(answer, 3));
  EXPECT_EQ(MODULE_ANSWER_NONE, read(answer, 3));  // nothing at all
  EXPECT_STREQ("timeout", statusReadErrorText(MODULE_ANSWER_NONE));
  // 7 stands for a status that has no text of its own.
  EXPECT_STREQ("return unknown", statusReadErrorText(7));
}

// Text starts after the four leading bytes and stops at the first 0, so the 'x' appended behind it
// does not show. A cleared answer gives empty text and 0 for its data.
TEST(ModuleAnswer, TheAddressIsTheLongDataUpToItsEnd) {
  ModuleAnswer answer;
  for (uint8_t b : {0x02, 0x38, 0x0B, 0x00}) answer.append(b);
  for (char c : std::string("10.0.0.7")) answer.append(static_cast<uint8_t>(c));
  answer.append(0);
  answer.append('x');
  EXPECT_EQ("10.0.0.7", answer.text());
  answer.clear();
  EXPECT_EQ("", answer.text());
  EXPECT_EQ(0, answer.data1());
}

// The kind comes from the third and fourth bytes: 0x21 is done with 0x20 and an error with 0x25,
// while 0x22 is progress. The value is the fourth byte whatever the kind, so 0x22 with 40 reads as
// progress 40.
TEST(ModuleAnswer, HcrStatusAndDownloadErrors) {
  const struct {
    uint8_t b0, b1;
    HcrStatus::Kind kind;
  } cases[] = {
      {0x21, 0x20, HcrStatus::Done},
      {0x21, 0x25, HcrStatus::Error},
      {0x22, 40, HcrStatus::Progress},
      {0x00, 40, HcrStatus::Other},
  };
  for (const auto& c : cases) {
    ModuleAnswer answer;
    for (uint8_t b : {uint8_t{0}, uint8_t{0x29}, c.b0, c.b1}) answer.append(b);
    const HcrStatus status = decodeHcrStatus(answer);
    EXPECT_EQ(c.kind, status.kind);
    EXPECT_EQ(c.b1, status.value);
  }
  EXPECT_STREQ("FileNot Found", downloadErrorText(0x25));
  EXPECT_EQ(MODVANE_ERR_DL_FILE_NOT_FOUND, downloadError(0x25));
  EXPECT_STREQ("Undefined", downloadErrorText(0x27));
  // 0x20 is the done value of a status, not an error, and so maps to the undefined code.
  EXPECT_EQ(MODVANE_ERR_DL_UNDEFINED, downloadError(0x20));
  EXPECT_EQ(MODVANE_ERR_DL_NO_USB, downloadError(0x24));
}

TEST(Xmodem, CrcIsCrc16Xmodem) {
  uint16_t crc = 0;
  for (char c : std::string("123456789")) crc = ModvaneDD::crc16Update(crc, static_cast<uint8_t>(c));
  // 0x31C3 is the published check value of CRC-16/XMODEM for the digits 1 to 9, starting from 0.
  EXPECT_EQ(0x31C3, crc);
  crc = 0;
  // With a starting value of 0, zero bytes leave the CRC at 0, here over the 128 bytes of an
  // XMODEM block.
  for (int i = 0; i < 128; ++i) crc = ModvaneDD::crc16Update(crc, 0);
  EXPECT_EQ(0x0000, crc);
}

}  // namespace
