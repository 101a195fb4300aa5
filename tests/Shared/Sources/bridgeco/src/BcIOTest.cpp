/*
 * Plays the module at the far end of the bridge link. What io_ sends is read back as wire bytes,
 * and bytes passed to feed() come out as commands in sink_, or as log lines and error reports. On
 * the wire 0xFF ends a packet and 0x27 is the escape, so a data byte 0xFF travels as 27 01 and
 * 0x27 as 27 27. Bad input costs the packet concerned but not the link, which is why the tests let
 * a good packet follow a bad one. A refused connection and an invalid command type stop the
 * program and run in a child process.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "BcIO.h"
#include "BcLinkFixture.h"
#include "ChildProcess.h"
#include "FatalReport.h"
#include "dbstrm.h"

namespace {

// The bytes go in as they are, without stuffing, so a value of 0x27 or 0xFF would not arrive as
// itself.
Bytes shortPacket(uint8_t reg, uint8_t b0, uint8_t b1) { return {0x00, reg, b0, b1, 0xFF}; }
// A valid packet put behind a bad one: its arrival shows that the reader found the next packet's
// start.
const Bytes kDeviceReady = shortPacket(17, 0x21, 0x00);

// A stuffed long write of register 71 carrying the text.
Bytes drcPart(const std::string& text) {
  // cmdToBuffer() adds both the escapes and the end mark, so parts can be joined as they come.
  BcCmd cmd(BC_CMD_LONG_WRITE, BC_REG_DRC, text.data(), static_cast<int>(text.size()));
  Bytes wire;
  BcIO::cmdToBuffer(cmd, wire);
  return wire;
}

// The left side is a copy, so the packets joined keep their own bytes.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The sends run while the table is being filled, row by row, so the bytes arrive in the order of
// the rows. Each result counts the bytes on the wire, escapes and end mark included. Reads carry
// no data: the 5 and 6 go out as zeros, and the three bytes of the long read are left out with a
// length of 0.
TEST_F(BcLinkTest, SendsEachPacketStuffedWithItsEndMark) {
  const uint8_t three[] = {7, 8, 9};
  struct Case {
    const char* what;
    int result;
    Bytes wire;
  } cases[] = {
      {"key", io_->sendShortWrite(72, 0x29, 0), {0x00, 0x48, 0x29, 0x00, 0xFF}},
      {"stuffed data", io_->sendShortWrite(80, 0xFF, 0x27), {0x00, 0x50, 0x27, 0x01, 0x27, 0x27, 0xFF}},
      {"short read", io_->sendShortRead(77, 5, 6), {0x01, 0x4D, 0x00, 0x00, 0xFF}},
      {"long read", io_->sendLongRead(105, three, 3), {0x03, 0x69, 0x00, 0x00, 0xFF}},
      {"stuffed register", io_->sendLongRead(39, three, 0), {0x03, 0x27, 0x27, 0x00, 0x00, 0xFF}},
      {"long write", io_->sendLongWrite(88, "ab"), {0x02, 0x58, 0x02, 0x00, 0x61, 0x62, 0xFF}},
      {"long write bytes", io_->sendLongWriteBytes(88, three, 2), {0x02, 0x58, 0x02, 0x00, 7, 8, 0xFF}},
      {"drc key", io_->sendDrcCmd(0xb3, 0), {0x00, 0x48, 0xb3, 0x00, 0xFF}},
  };
  size_t total = 0;
  for (const Case& c : cases) total += c.wire.size();
  // All packets are read as one run and then cut up by the expected lengths; a packet of the wrong
  // length also shifts the ones after it.
  Bytes sent = readSent(total);
  size_t at = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, static_cast<int>(c.wire.size())) << c.what;
    EXPECT_EQ(Bytes(sent.begin() + at, sent.begin() + std::min(sent.size(), at + c.wire.size())), c.wire) << c.what;
    at += c.wire.size();
  }
  EXPECT_EQ(sent.size(), total);
  EXPECT_NE(log().find("BcIO  --> FW 72(0x48) l=2    - DRC Cmd: 0x29 - Enter\n"), std::string::npos) << log();
}

TEST_F(BcLinkTest, LongPacketsAreStuffedThroughout) {
  Bytes data(300);
  // The values wrap at 256, so 0x27 comes at 39 and at 295, and 0xFF at 255.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  int written = io_->sendLongWriteBytes(230, data.data(), static_cast<int>(data.size()));
  Bytes sent = readSent(static_cast<size_t>(written));
  ASSERT_EQ(sent.size(), static_cast<size_t>(written));
  // 0x27 appears twice in the data and 0xFF once; the length 0x012C needs none.
  EXPECT_EQ(written, 4 + 300 + 3 + 1);
  // A 0xFF from the data must not appear as such, or the receiver would end the packet there.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xFF), 1);
  EXPECT_EQ(sent.back(), 0xFF);
  // filterIn() takes a packet without its end mark, and bufferToCmd() takes it only once
  // unstuffed.
  Bytes unstuffed(sent.begin(), sent.end() - 1);
  ASSERT_TRUE(BcIO::filterIn(unstuffed));
  BcCmd parsed;
  EXPECT_TRUE(BcIO::bufferToCmd(parsed, unstuffed));
  EXPECT_EQ(Bytes(parsed.getData(), parsed.getData() + parsed.getLength()), data);
}

TEST_F(BcLinkTest, PacketsSplitOrJoinedInReadsArriveInOrder) {
  // Five bytes make a whole packet; the last two start the next one and have to be kept until its
  // rest arrives.
  feed({0x00, 0x11, 0x21, 0x00, 0xFF, 0x00, 0x11});
  ASSERT_EQ(sink_.commands.size(), 1u);
  EXPECT_EQ(sink_.commands[0].getReg(), 17);
  EXPECT_EQ(sink_.commands[0].getData0(), 0x21);
  // The size counts neither the end mark nor escapes.
  EXPECT_EQ(countInLog("BcIO::HandleInput() rx PKT 4\n"), 1) << log();
  EXPECT_EQ(countInLog("BcIO::HandleInput() process REGISTER MSG, size 4\n"), 1) << log();

  // Completes the two bytes held back to 00 11 20 00.
  feed({0x20, 0x00, 0xFF});
  ASSERT_EQ(sink_.commands.size(), 2u);
  EXPECT_EQ(sink_.commands[1].getData0(), 0x20);

  // Two packets in one run. 27 01 becomes 0xFF without ending the first packet, and the second
  // opens with 0xF0, which gives header 7 and type 0.
  feed({0x00, 0x11, 0x27, 0x01, 0x00, 0xFF, 0xF0, 0x11, 0x27, 0x27, 0x05, 0xFF});
  ASSERT_EQ(sink_.commands.size(), 4u);
  EXPECT_EQ(sink_.commands[2].getData0(), 0xFF);
  EXPECT_EQ(sink_.commands[2].getData1(), 0x00);
  // Bits 4 to 6 of the first byte are the header; bit 7 is ignored.
  EXPECT_EQ(sink_.commands[3].getHeader(), 7);
  EXPECT_EQ(sink_.commands[3].getType(), BC_CMD_SHORT_WRITE);
  EXPECT_EQ(sink_.commands[3].getData0(), 0x27);
}

TEST_F(BcLinkTest, InvalidPacketsAreDroppedAndTheNextArrives) {
  struct Case {
    const char* what;
    Bytes packet;
    // The size the warning names: bytes after unstuffing, without the end mark. In the row where
    // the length disagrees the field asks for 4 + 3 = 7 bytes and 6 came.
    size_t n;
    int reg;
  } cases[] = {
      {"register not in the table", shortPacket(9, 1, 2), 4, 9},
      {"register the host writes", shortPacket(73, 0, 8), 4, 73},
      {"register 70, long type", {0x02, 70, 0x00, 0x00, 0xFF}, 4, 70},
      {"type 4", {0x04, 17, 0x00, 0x00, 0xFF}, 4, 17},
      {"short packet of 5 bytes", {0x00, 17, 0x21, 0x00, 0x00, 0xFF}, 5, 17},
      {"length disagrees", {0x02, 88, 0x03, 0x00, 'a', 'b', 0xFF}, 6, 88},
      {"short type on a long register", {0x00, 88, 0x00, 0x00, 0xFF}, 4, 88},
      {"long type on a short register", {0x02, 17, 0x00, 0x00, 0xFF}, 4, 17},
  };
  for (const Case& c : cases) {
    // Commands and log are emptied for each row, so the counts of one belong to that row alone.
    sink_.commands.clear();
    log_.str("");
    feed(c.packet + kDeviceReady);
    EXPECT_EQ(countInLog("Warning: Dropping invalid " + std::to_string(c.n) + " byte packet of register " +
                         std::to_string(c.reg) + "\n"),
              1)
        << c.what << log();
    ASSERT_EQ(sink_.commands.size(), 1u) << c.what;
    EXPECT_EQ(sink_.commands[0].getReg(), 17) << c.what;
  }
}

TEST_F(BcLinkTest, AMalformedPacketShowsNoneOfItsBytesEvenWithTheStreamsOff) {
  // A pass phrase whose length field disagrees with its bytes, and a CnE
  // password write cut short: both are dropped.
  const std::string phrase = "hunter2hunter2";
  // The length field says 64, but 14 bytes follow: with the first four that makes the 18 bytes
  // named in the warning.
  Bytes passPhrase = {0x02, BC_REG_WPA_PASS_PHRASE, 0x40, 0x00};
  passPhrase.insert(passPhrase.end(), phrase.begin(), phrase.end());
  passPhrase.push_back(0xFF);
  // Here the field says 48 and only 24 bytes follow.
  Bytes cne = {0x02, BC_REG_CNE, 0x30, 0x00, 0x57, 8};
  for (char c : std::string("Password" + phrase)) cne.push_back(static_cast<uint8_t>(c));
  cne.push_back(0xFF);

  for (bool streamOn : {false, true}) {
    RedirectDebugStream(streamOn ? "cbcio=Sbclink capture" : "cbcio=n");
    StderrCapture errors;
    testing::internal::CaptureStdout();
    log_.str("");
    feed(passPhrase + cne + kDeviceReady);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = errors.text();
    EXPECT_EQ(out, "") << "stream on: " << streamOn;
    for (const std::string& text : {out, err, log()}) {
      EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
      // "68 75" is how a hex dump would show "hu", the start of the phrase.
      EXPECT_EQ(text.find("68 75"), std::string::npos) << text;
    }
    // With the stream on, the drop is logged by size and register number alone.
    if (streamOn) {
      EXPECT_EQ(countInLog("Warning: Dropping invalid 18 byte packet of register 102\n"), 1) << log();
      EXPECT_EQ(countInLog("byte packet of register 69\n"), 1) << log();
    }
  }
  // One good packet per pass; the commands are not cleared between the two.
  EXPECT_EQ(sink_.commands.size(), 2u);
}

TEST_F(BcLinkTest, DrcViewsAreJoinedFromTheirParts) {
  // At 100 bytes the part is passed on at once, without a look at its tags. The size logged
  // includes the 4 bytes ahead of the data.
  std::string single(100, 'x');
  feed(drcPart(single));
  ASSERT_EQ(sink_.commands.size(), 1u);
  EXPECT_EQ(sink_.commands[0].getString(), single);
  EXPECT_EQ(countInLog("BcIO::handleDRC() process 1 part DRC MSG size 104\n"), 1);

  // A part of 256 bytes that lacks its closing tag starts a collection. The three parts hold 256 +
  // 256 + 40 = 552 bytes, and the 4 bytes ahead of the data are counted once for the joined view:
  // 556.
  std::string first = "<view id=\"browse\">" + std::string(256 - 18, 'a');
  std::string second(256, 'b');
  std::string last = std::string(33, 'c') + "</view>";
  ASSERT_EQ(first.size(), 256u);
  ASSERT_EQ(last.size(), 40u);
  sink_.commands.clear();
  feed(drcPart(first) + drcPart(second));
  // Nothing is passed on before the closing tag has come.
  EXPECT_TRUE(sink_.commands.empty());
  feed(drcPart(last) + kDeviceReady);
  ASSERT_EQ(sink_.commands.size(), 2u);
  EXPECT_EQ(sink_.commands[0].getLength(), 552);
  EXPECT_EQ(sink_.commands[0].getString(), first + second + last);
  EXPECT_EQ(sink_.commands[0].getType(), BC_CMD_LONG_WRITE);
  EXPECT_EQ(countInLog("BcIO::handleDRC() process 3 part DRC MSG size 556\n"), 1) << log();
  EXPECT_EQ(sink_.commands[1].getReg(), 17);

  // Also 256 bytes long, but it closes its own tag, so it must not wait for another part.
  std::string whole = "<msg id=\"m\">" + std::string(256 - 18, 'd') + "</msg>";
  ASSERT_EQ(whole.size(), 256u);
  sink_.commands.clear();
  feed(drcPart(whole));
  ASSERT_EQ(sink_.commands.size(), 1u);
  EXPECT_EQ(sink_.commands[0].getString(), whole);
  EXPECT_EQ(countInLog("BcIO::handleDRC() process 1 part DRC MSG size 260\n"), 1);
}

TEST_F(BcLinkTest, LinkViolationsAreReportedAndSurvived) {
  // Both texts are 256 bytes long because only a part of that size has its start tag examined
  // here; the 100 letters in the test above pass without one.
  std::string noBlank(256, 'v');
  std::string noTag = " view" + std::string(251, 'w');
  std::string viewStart = "<view id=\"x\">" + std::string(256 - 13, 'a');
  struct Case {
    const char* what;
    Bytes bytes;
    // Both fragments have to be in the error output: the message and the expression that failed.
    // The dump of a short packet shows the end mark, which the length beside it leaves out.
    std::string report;
    std::string expression;
  } cases[] = {
      {"bad escape pair", {0x00, 0x11, 0x27, 0x02, 0x00, 0xFF},
       "void BcIO::filterIn(std::vector<unsigned char, std::allocator<unsigned char> >&): ",
       "Assertion `0x01 == *(i+1) || 0x27 == *(i+1)' failed."},
      {"escape at the end", {0x00, 0x11, 0x21, 0x27, 0xFF}, "void BcIO::filterIn(", "Assertion `0x01 == *(i+1)"},
      {"short packet", {0x00, 0x11, 0xFF},
       "\n" + std::string(64, '=') + "\nRx Packet length (2) must be at least 4 bytes!\nRx Packet Buffer: 00 11 ff \n" +
           std::string(64, '=') + "\n\n",
       "\n0\n"},
      {"empty packet", {0xFF}, "Rx Packet length (0) must be at least 4 bytes!\nRx Packet Buffer: ff \n", "\n0\n"},
      {"DRC part without a blank", drcPart(noBlank),
       "BcIO::handleDRC()Cannot determine start tag from xml string:" + noBlank + "\n", "(pos != string::npos)\n"},
      {"DRC part not starting with <", drcPart(noTag), "BcIO::handleDRC()Invalid xml string:" + noTag + "\n",
       "(endTag.at(0) == '<')\n"},
      {"collecting DRC view cut by a violation", drcPart(viewStart) + Bytes{0x02, 0x47, 0x27, 0x02, 0x00, 0xFF},
       "void BcIO::filterIn(", "Assertion"},
  };
  for (const Case& c : cases) {
    sink_.commands.clear();
    StderrCapture err;
    // The good packet is in the same run as the bad one, so recovery has to happen within what was
    // already received.
    feed(c.bytes + kDeviceReady);
    std::string report = err.text();
    EXPECT_NE(report.find(c.report), std::string::npos) << c.what << "\n" << report;
    EXPECT_NE(report.find(c.expression), std::string::npos) << c.what << "\n" << report;
    ASSERT_EQ(sink_.commands.size(), 1u) << c.what;
    EXPECT_EQ(sink_.commands[0].getReg(), 17) << c.what;
    // A DRC view after the violation starts afresh.
    sink_.commands.clear();
    // In the last row a view was being collected when the violation came. Were that start kept,
    // this view would be added to it instead of arriving alone.
    feed(drcPart("<view id=\"y\"/>"));
    ASSERT_EQ(sink_.commands.size(), 1u) << c.what;
    EXPECT_EQ(sink_.commands[0].getString(), "<view id=\"y\"/>") << c.what;
  }
}

TEST_F(BcLinkTest, AnOverlongRunIsDroppedUpToTheNextEndMark) {
  StderrCapture err;
  // 0x41 is neither end mark nor escape, so no packet ends before the limit is reached.
  Bytes run(BC_CMD_MAX_DATA_LEN + 5000, 0x41);
  feed(run + Bytes{0xFF} + kDeviceReady);
  std::string report = err.text();
  EXPECT_NE(report.find("AssertMsg"), std::string::npos) << report.substr(0, 400);
  EXPECT_NE(report.find("Cmd Buffer size is "), std::string::npos);
  EXPECT_NE(report.find("inBuf.size() < BC_CMD_MAX_DATA_LEN"), std::string::npos);
  EXPECT_EQ(io_->isUp(), true);
  // The rest of the run up to its end mark went with it; the next packet came.
  EXPECT_EQ(countInLog("rx PKT"), 1);
  ASSERT_EQ(sink_.commands.size(), 1u);
  EXPECT_EQ(sink_.commands[0].getData0(), 0x21);
  // The tail of the run is skipped rather than parsed, so it causes no warning about an invalid
  // packet either.
  EXPECT_EQ(countInLog("Warning: Dropping invalid"), 0);
}

// Each part is a legal packet by itself. The first two make 60256 bytes and are still held; the
// third brings 6007 more, and 66263 is past 65535. The whole view is dropped, not cut, and the
// packet after it arrives.
TEST_F(BcLinkTest, AJoinedViewPastThePacketLengthIsDropped) {
  StderrCapture err;
  std::string first = "<view id=\"big\">" + std::string(256 - 15, 'a');
  Bytes parts = drcPart(first);
  Bytes middle = drcPart(std::string(60000, 'b'));
  feed(parts + middle);
  EXPECT_TRUE(io_->isUp());
  feed(drcPart(std::string(6000, 'c') + "</view>") + kDeviceReady);
  std::string report = err.text();
  EXPECT_NE(report.find("BcIO::handleDRC() DRC view of more than 65535 bytes dropped after 3 parts"),
            std::string::npos)
      << report;
  ASSERT_EQ(sink_.commands.size(), 1u);
  EXPECT_EQ(sink_.commands[0].getReg(), 17);
}

TEST_F(BcLinkTest, AClosedPeerIsSeenOnceAndLeavesTheLoop) {
  close(peer_);
  peer_ = -1;
  // The link learns of the close by reading the end of the stream.
  pump();
  EXPECT_FALSE(io_->isUp());
  // A closed stream stays readable, so a socket left in the loop would report the close again in
  // each of these rounds.
  for (int i = 0; i < 3; ++i) {
    manager_.Wait(30);
    manager_.Dispatch();
  }
  EXPECT_EQ(countInLog("BcIO::HandleInput() module link closed by peer\n"), 1) << log();
  EXPECT_EQ(io_->sendShortWrite(72, 0x29, 0), BcIO::kSendFailed);
}

TEST_F(BcLinkTest, AWriteFailureIsReportedAndReturnsFailure) {
  // The peer resets the connection; the link has not read yet.
  linger reset{1, 0};
  // Lingering with a time of zero makes close() reset the connection instead of ending it in
  // order.
  setsockopt(peer_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(peer_);
  peer_ = -1;
  // Leaves the reset time to arrive before the first write.
  usleep(20000);
  StderrCapture err;
  int first = io_->sendShortWrite(72, 0x29, 0);
  int second = io_->sendShortWrite(72, 0x29, 0);
  // The first write may still be accepted, depending on when the reset is noticed, so a failure of
  // either one is enough.
  EXPECT_TRUE(first == BcIO::kSendFailed || second == BcIO::kSendFailed);
  EXPECT_NE(err.text().find("BcIO::send() Write() failed.\n0\n"), std::string::npos);
}

TEST(BcIO, ConnectionFailureStopsTheProgram) {
  initRegisterTable();
  // Binding to port 0 lets the system choose a free port and getsockname() tells which. Once the
  // probe is closed, a connection to that port is refused.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  close(probe);  // nothing listens there now
  ChildResult r = runInChild([port] {
    setProgramName("strovel");
    RecordingSink sink;
    BcIO io(&sink, "127.0.0.1", port);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  // One plain line names the cause; the report follows unchanged.
  const std::string cause = "strovel: cannot connect to 127.0.0.1:" + std::to_string(port) +
                            " (bcio): Connection refused\n";
  // The cause has to be the very first output, with the report directly behind it.
  EXPECT_EQ(r.err.rfind(cause + "+- DieError ---", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("BcIO::BcIO(): Unable to connect to SPI socket on 127.0.0.1:" + std::to_string(port) + "\n"),
            std::string::npos)
      << r.err;
}

TEST(BcIOFormat, StuffingAndParsing) {
  initRegisterTable();
  uint8_t out[2];
  // The result is the number of bytes written to out: one for an ordinary byte, two for 0xFF and
  // 0x27.
  EXPECT_EQ(BcIO::stuffByte(0x41, out), 1u);
  EXPECT_EQ(BcIO::stuffByte(0xFF, out), 2u);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x27, 0x01}));
  EXPECT_EQ(BcIO::stuffByte(0x27, out), 2u);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x27, 0x27}));

  // An unstuffed 0x27 produced from a pair is not read as an escape again.
  Bytes pairs{0x27, 0x27, 0x01, 0x27, 0x01};
  ASSERT_TRUE(BcIO::filterIn(pairs));
  EXPECT_EQ(pairs, (Bytes{0x27, 0x01, 0xFF}));
  // A buffer over the limit is refused with false.
  Bytes tooLong(BC_CMD_MAX_DATA_LEN + 1, 0);
  EXPECT_FALSE(BcIO::filterIn(tooLong));

  // The flag chooses between hex, with a blank after each byte, and plain characters.
  EXPECT_EQ(BcIO::dumpBytes({0x0a, 0xff, 0x41}, false), "0a ff 41 ");
  EXPECT_EQ(BcIO::dumpBytes({0x41, 0x42}, true), "AB");

  // Register 39 is 0x27, so the register byte itself needs an escape: 4 bytes, 1 escape and the
  // end mark make 6.
  BcCmd type4(4, 39);
  Bytes wire;
  EXPECT_EQ(BcIO::cmdToBuffer(type4, wire), 6u);
  EXPECT_EQ(wire, (Bytes{0x04, 0x27, 0x27, 0x00, 0x00, 0xFF}));

  ChildResult bad = runInChild([] {
    BcCmd cmd;
    // setType() accepts 5 without complaint; the stop comes only when the command is turned into
    // wire bytes.
    cmd.setType(5);
    Bytes out;
    BcIO::cmdToBuffer(cmd, out);
  });
  EXPECT_EQ(bad.signal, SIGABRT);
  EXPECT_NE(bad.err.find("BcIO::cmdToBuffer(), Invalid command type: 5\n0\n"), std::string::npos) << bad.err;
}
