/*
 * Checks the one-line text form of a frame and the assembler that finds whole frames in a stream
 * of bytes. The formatter is called directly with a buffer. The assembler is fed bytes while the
 * debug stream cpkt is redirected into a string, and the tests read back the lines that arrive
 * there. It keeps its state between calls, so a frame may come in pieces.
 */
#include "PacketTrace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dbstrm.h"

namespace {

std::string lineOf(const std::vector<uint8_t>& frame, const char* direction = "rx ") {
  char out[512];
  PACKETTRACE_FormatLine(out, sizeof out, direction, frame.data(), frame.size());
  return out;
}

TEST(PacketTrace, GroupsTheBytesOfAFrame) {
  // The groups are the start byte, two runs of three bytes, the kind byte, the body, and the last
  // two bytes together. The byte at index 7 picks the word: 0x02 gives ack, 0x05 event, and 0x03
  // only dashes. The pair f1 08 stays together because it is one escaped body byte.
  struct Case {
    std::vector<uint8_t> frame;
    std::string line;
  } cases[] = {
      {{0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05, 0x72, 0xF7},
       "rx ack   : f0 000074 007d01 02 05 72f7"},
      {{0xF0, 0, 0, 5, 0, 0, 6, 0x05, 0xF1, 0x08, 0x6A, 0xF7},
       "rx event : f0 000005 000006 05 f108 6af7"},
      {{0xF0, 0, 0, 5, 0, 0, 6, 0x00, 0x11, 0xF7}, "rx set   : f0 000005 000006 00 11f7"},
      {{0xF0, 0, 0, 5, 0, 0, 6, 0x01, 0x01, 0x11, 0xF7}, "rx get   : f0 000005 000006 01 01 11f7"},
      {{0xF0, 0, 0, 5, 0, 0, 6, 0x06, 0x01, 0x11, 0xF7}, "rx render: f0 000005 000006 06 01 11f7"},
      {{0xF0, 0, 0, 5, 0, 0, 6, 0x03, 0x01, 0x11, 0xF7}, "rx ------: f0 000005 000006 03 01 11f7"},
      {{0xF0, 0xF7}, "rx ------: f0f7"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, lineOf(c.frame));
  EXPECT_EQ("tx ack   : f0 000074 007d01 02 05 72f7", lineOf(cases[0].frame, "tx "));
}

TEST(PacketTrace, LineNeverPassesItsBuffer) {
  std::vector<uint8_t> frame(3000, 0x41);
  frame[0] = 0xF0;
  frame.back() = 0xF7;
  char out[64];
  memset(out, 'x', sizeof out);
  // The size given is 40, less than the real 64, so an overrun shows in the x bytes behind it. The
  // result is 39 characters with the end zero at index 39.
  size_t length = PACKETTRACE_FormatLine(out, 40, "rx ", frame.data(), frame.size());
  EXPECT_EQ(39u, length);
  EXPECT_EQ('\0', out[39]);
  EXPECT_EQ('x', out[40]);
  // One byte has room for the end zero only, so the length is 0.
  EXPECT_EQ(0u, PACKETTRACE_FormatLine(out, 1, "rx ", frame.data(), frame.size()));
}

class TraceCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is registered first, so that the redirection can find it by name.
    RegisterDebugStream("tracecapture", &captured_);
    RedirectDebugStream("cpkt=Stracecapture");
  }
  void TearDown() override {
    // The trace is switched off before its target goes: captured_ is destroyed with the fixture,
    // and cpkt must not still write to it.
    RedirectDebugStream("cpkt=n");
    UnregisterDebugStream("tracecapture");
  }
  // Gives all lines captured since the test began, not just the new ones. A line shorter than the
  // 33 characters of prefix would make substr throw.
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::string line;
    std::istringstream in(captured_.str());
    while (std::getline(in, line)) result.push_back(line.substr(33));  // after the name and time prefix
    return result;
  }
  std::ostringstream captured_;
};

TEST_F(TraceCapture, AssemblerTracesWholeFramesOnly) {
  PacketTraceAssembler assembler;
  const std::vector<uint8_t> bytes = {0x11, 0x22, 0xF7,  // outside any frame
                                      0xF0, 0x01,        // dropped by the next start
                                      0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D, 0x01, 0x02, 0x05,
                                      0x72, 0xF7, 0x33};
  for (uint8_t b : bytes) assembler.add(b);
  EXPECT_EQ((std::vector<std::string>{"rx ack   : f0 000074 007d01 02 05 72f7"}), lines());
}

// While cpkt is off the assembler collects nothing: the frame under way when
// it comes on has lost its start and is not traced, the next one is.
TEST_F(TraceCapture, AssemblerCollectsNothingWhileTheTraceIsOff) {
  const std::vector<uint8_t> ack = {0xF0, 0x00, 0x00, 0x74, 0x00, 0x7D,
                                    0x01, 0x02, 0x05, 0x72, 0xF7};
  PacketTraceAssembler assembler;
  RedirectDebugStream("cpkt=n");
  assembler.add(ack.data(), 4);
  RedirectDebugStream("cpkt=Stracecapture");
  // These seven bytes end in 0xF7 but hold no 0xF0, so no frame begins in them.
  assembler.add(ack.data() + 4, ack.size() - 4);
  EXPECT_TRUE(lines().empty());
  assembler.add(ack.data(), ack.size());
  EXPECT_EQ((std::vector<std::string>{"rx ack   : f0 000074 007d01 02 05 72f7"}), lines());
}

TEST_F(TraceCapture, OverlongRunIsNotTraced) {
  PacketTraceAssembler assembler;
  assembler.add(0xF0);
  for (int i = 0; i < 5000; ++i) assembler.add(0x41);
  // The end byte closes a run that has grown too long, and must not bring out a shortened line.
  assembler.add(0xF7);
  EXPECT_TRUE(lines().empty());
  for (uint8_t b : {0xF0, 0, 0, 5, 0, 0, 6, 0x00, 0x11, 0xF7}) assembler.add(b);
  EXPECT_EQ(1u, lines().size()) << "the next frame is traced again";
}

}  // namespace
