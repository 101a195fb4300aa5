// The module fake's own codec, and one exchange on the module link through
// the link's operations it installs; the suites that run on it drive the
// rest.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BcLinkHooks.h"
#include "ModuleCodec.h"
#include "ModuleFake.h"
#include "ModuleMenu.h"
#include "Socket.h"

namespace {

using modulefake::Bytes;
using modulefake::ModuleCodec;
using modulefake::ModulePacket;

// Takes ints so that values such as 0xff can be listed; in a braced list of signed char they would
// be narrowing errors.
Bytes bytesOf(std::initializer_list<int> values) {
  Bytes bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// Round trip from image and frame through splitter, unstuff and parse. The cases put 0xff and 0x27
// in the register as well as the data, send an empty long packet, and one of 300 bytes, whose
// length needs both length bytes (2c 01, low byte first).
TEST(ModuleCodecTest, PacketsComeBackWholeThroughTheLink) {
  struct Case {
    uint8_t type;
    uint8_t reg;
    Bytes data;
  };
  const Case cases[] = {
      {modulefake::kShortWrite, 72, bytesOf({0x9a, 0x03})},
      {modulefake::kShortRead, 0xff, bytesOf({0xff, 0x27})},
      {modulefake::kLongWrite, 88, "Streamer"},
      {modulefake::kLongWrite, 0x27, bytesOf({0x27, 0xff, 0x01, 0x27, 0x27, 0xff})},
      {modulefake::kLongRead, 71, ""},
      {modulefake::kLongWrite, 71, Bytes(300, '\xff')},
  };
  modulefake::ModuleStreamSplitter splitter;
  Bytes stream;
  for (const Case& c : cases) {
    // Short packets carry their two bytes as separate arguments of image, long ones as data with a
    // length.
    const bool isShort = c.type == modulefake::kShortWrite || c.type == modulefake::kShortRead;
    const Bytes image = isShort
                            ? ModuleCodec::image(c.type, c.reg, "", static_cast<uint8_t>(c.data[0]),
                                                 static_cast<uint8_t>(c.data[1]))
                            : ModuleCodec::image(c.type, c.reg, c.data);
    stream += ModuleCodec::frame(image);
  }
  // The stream arrives in pieces of any size.
  std::vector<Bytes> stuffed;
  // Pieces of 7 bytes cut packets wherever they fall, even inside an escape pair, so the one
  // splitter has to keep an unfinished packet from one feed to the next.
  for (size_t at = 0; at < stream.size(); at += 7)
    for (const Bytes& packet : splitter.feed(stream.substr(at, 7))) stuffed.push_back(packet);
  // Must stop the test on a mismatch, because the loop below uses the same index for cases.
  ASSERT_EQ(stuffed.size(), sizeof cases / sizeof *cases);
  for (size_t i = 0; i < stuffed.size(); ++i) {
    // The splitter takes off the end byte but leaves escapes in place, so a 0xff here would mean
    // that one had gone out unescaped.
    EXPECT_EQ(stuffed[i].find('\xff'), Bytes::npos) << "case " << i;
    Bytes image;
    ModulePacket packet;
    std::string error;
    ASSERT_TRUE(ModuleCodec::unstuff(stuffed[i], image, error)) << error;
    ASSERT_TRUE(ModuleCodec::parse(image, packet, error)) << error;
    EXPECT_EQ(packet.type, cases[i].type) << "case " << i;
    EXPECT_EQ(packet.reg, cases[i].reg) << "case " << i;
    EXPECT_EQ(packet.data, cases[i].data) << "case " << i;
  }
}

// Traced byte by byte: 02 stays, ff becomes 27 01, 27 becomes 27 27, 01 stays, and a bare ff
// closes the frame. The 01 on its own is plain data, as it has meaning only after a 27.
TEST(ModuleCodecTest, EndAndEscapeBytesTravelAsEscapePairs) {
  EXPECT_EQ(ModuleCodec::frame(bytesOf({0x02, 0xff, 0x27, 0x01})),
            bytesOf({0x02, 0x27, 0x01, 0x27, 0x27, 0x01, 0xff}));
  EXPECT_EQ(ModuleCodec::image(modulefake::kLongWrite, 88, "ab"),
            bytesOf({0x02, 88, 2, 0, 'a', 'b'}));
}

TEST(ModuleCodecTest, MalformedPacketsAreRejectedWithTheirReason) {
  struct Case {
    Bytes stuffed;
    std::string error;
  };
  // Positions count from 0 and name the 27 that starts the bad pair: in the first case 02 may not
  // follow it, in the second nothing does. Lengths are read low byte first, so 0, 1 announces 256
  // bytes.
  const Case cases[] = {
      {bytesOf({0x00, 0x11, 0x27, 0x02, 0x00}), "bad escape pair at byte 2"},
      {bytesOf({0x00, 0x11, 0x00, 0x27}), "bad escape pair at byte 3"},
      {bytesOf({0x00, 0x11}), "2 bytes, fewer than 4"},
      {bytesOf({0x00, 0x11, 0x00, 0x00, 0x00}), "short packet of 5 bytes"},
      {bytesOf({0x02, 88, 5, 0, 'a', 'b'}), "length 5 but 2 data bytes"},
      {bytesOf({0x02, 88, 0, 1}), "length 256 but 0 data bytes"},
      {bytesOf({0x04, 17, 0, 0}), "type 4"},
  };
  for (const Case& c : cases) {
    Bytes image;
    ModulePacket packet;
    std::string error;
    // The && stops at the stage that fails, so error still holds that stage's reason when it is
    // compared.
    const bool whole =
        ModuleCodec::unstuff(c.stuffed, image, error) && ModuleCodec::parse(image, packet, error);
    EXPECT_FALSE(whole) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// The module's end of an exchange: what the link reads within a second.
Bytes readWithin(int fd) {
  Bytes bytes;
  pollfd ready{fd, POLLIN, 0};
  // Waits up to a second for the first bytes, then polls with no wait and ends once the socket is
  // empty. An exchange without an answer therefore costs the full second.
  while (poll(&ready, 1, bytes.empty() ? 1000 : 0) > 0) {
    char buffer[4096];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    // A closed peer keeps poll reporting the socket as ready, so without this the loop would not
    // end.
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

class ModuleFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake ignores address and port; opening gives the test the link's end of the socket pair.
    const int fd = BCIO_LinkHooks().open("127.0.0.1", fake_.modulePort(), true);
    ASSERT_NE(fd, BcLinkHooks::kNoLink);
    link_.reset(new CSocket(fd, "bcio"));
  }
  // By the time this returns the core has handled the bytes, so its answers are already in the
  // socket or queued behind it.
  bool send(const Bytes& wire) {
    return BCIO_LinkHooks().send(*link_, reinterpret_cast<const uint8_t*>(wire.data()),
                                 wire.size());
  }

  // Declared before link_, so the socket object is destroyed while the fake's operations are still
  // installed.
  ModuleFake fake_;
  std::unique_ptr<CSocket> link_;
};

TEST_F(ModuleFakeTest, AnswersReadAllOnTheLinkAndLogsBothWays) {
  ASSERT_TRUE(send(bytesOf({0x01, 0x00, 0x00, 0x00, 0xff})));
  // The answers are written but nobody has read them yet, which is what caughtUp has to notice.
  EXPECT_FALSE(fake_.caughtUp(LinkTraffic()));
  // The device status, then the image, boot-loader and CnE versions (the
  // CnE version's length, 0x27, goes escaped).
  const Bytes expected = bytesOf({0x00, 0x11, 0x21, 0x00, 0xff}) +
                         bytesOf({0x02, 0x25, 0x07, 0x00}) + "I2.14.3\xff" +
                         bytesOf({0x02, 0x26, 0x06, 0x00}) + "B1.4.0\xff" +
                         bytesOf({0x02, 0x27, 0x27, 0x06, 0x00}) + "C3.1.7\xff";
  EXPECT_EQ(readWithin(link_->GetSocketFD()), expected);
  EXPECT_TRUE(fake_.caughtUp(LinkTraffic()));
  const std::string log = fake_.command("log");
  EXPECT_NE(log.find("RX 01 00 00 00 ff | FR reg 0 [00 00]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TX 00 11 21 00 ff | FW reg 17 [21 00]\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 3), "OK\n");
}

TEST_F(ModuleFakeTest, AnswersBeyondWhatTheLinkHoldsFollowAsTheLinkReads) {
  // Eight packets of 60000 data bytes, more than a socket pair holds; none
  // of their bytes needs an escape.
  std::string hex;
  // Each byte brings its own leading space, which also parts the first one from the register
  // number 88.
  for (int i = 0; i < 60000; ++i) hex += " 41";
  for (int i = 0; i < 8; ++i) ASSERT_EQ(fake_.command("packet 2 88" + hex), "OK\n");
  EXPECT_FALSE(fake_.caughtUp(LinkTraffic()));
  // Only the link's reads move the rest on.
  const size_t expected = 8u * (4 + 60000 + 1);
  size_t total = 0;
  pollfd ready{link_->GetSocketFD(), POLLIN, 0};
  while (total < expected && poll(&ready, 1, 1000) > 0) {
    uint8_t bytes[4096];
    // Reads through the installed operation and not with read(), since it is the flush after each
    // hooked receive that refills the socket from the queue.
    const int count = BCIO_LinkHooks().receive(*link_, bytes, sizeof bytes);
    ASSERT_GT(count, 0);
    total += static_cast<size_t>(count);
  }
  EXPECT_EQ(total, expected);
  EXPECT_TRUE(fake_.caughtUp(LinkTraffic()));
}

// After 2 of the 2.5 seconds the module is still silent; at exactly 2.5 it answers again. Three
// reads of register 17 go out and one answer comes back, so reads that fall into a silence are
// dropped, not answered late.
TEST_F(ModuleFakeTest, ASilenceLastsUntilTheModulesClockHasMovedOn) {
  EXPECT_EQ(fake_.command("silence 2.5"), "OK\n");
  ASSERT_TRUE(send(bytesOf({0x01, 0x11, 0x00, 0x00, 0xff})));
  fake_.advance(2);
  ASSERT_TRUE(send(bytesOf({0x01, 0x11, 0x00, 0x00, 0xff})));
  EXPECT_TRUE(fake_.caughtUp(LinkTraffic()));
  fake_.advance(0.5);
  ASSERT_TRUE(send(bytesOf({0x01, 0x11, 0x00, 0x00, 0xff})));
  EXPECT_EQ(readWithin(link_->GetSocketFD()), bytesOf({0x00, 0x11, 0x21, 0x00, 0xff}));
}

// A TuneIn station of the default menu, reached through TuneIn's list: its
// service's stream type comes first as it starts, its play time once it
// has played five seconds on its play view, and never again.
TEST_F(ModuleFakeTest, ARowReportsItsServicesStreamTypeAndItsPlayTimeFiveSecondsIn) {
  // Reads what has arrived and describes each packet. The splitter lives for one call only, and a
  // packet that does not decode is left out of the result.
  const auto packetsWithin = [this] {
    std::vector<std::string> packets;
    modulefake::ModuleStreamSplitter splitter;
    for (const Bytes& stuffed : splitter.feed(readWithin(link_->GetSocketFD()))) {
      Bytes image;
      ModulePacket packet;
      std::string error;
      if (ModuleCodec::unstuff(stuffed, image, error) && ModuleCodec::parse(image, packet, error))
        packets.push_back(packet.describe());
    }
    return packets;
  };
  // A key press is a short write to register 72 with the key code as its first byte.
  const auto key = [](int code) {
    return ModuleCodec::frame(
        ModuleCodec::image(modulefake::kShortWrite, 72, "", static_cast<uint8_t>(code)));
  };
  // GoTo TuneIn, into Local Radio, then its first station.
  ASSERT_TRUE(send(key(0x9a) + key(24) + key(0x1e) + key(0x27)));
  // Discards the answers to the navigation, so that started begins with what the last key caused.
  packetsWithin();
  ASSERT_TRUE(send(key(0x27)));
  const std::vector<std::string> started = packetsWithin();
  // Guards the two indexed reads that follow; further packets after them are allowed.
  ASSERT_GE(started.size(), 2u);
  EXPECT_EQ(started[0], "FW reg 81 [24 00]");
  EXPECT_EQ(started[1], "VW reg 75 l=10 Harbour FM");

  fake_.advance(4.9);
  EXPECT_TRUE(fake_.caughtUp(LinkTraffic())) << "nothing before five seconds";
  fake_.advance(0.1);
  // Compares the whole vector, so an extra packet fails too. The 54 is the length of the XML text
  // in bytes.
  EXPECT_EQ(packetsWithin(),
            std::vector<std::string>{
                "VW reg 71 l=54 <update id=\"play\"><value id=\"timep\">5</value></update>"});
  EXPECT_NE(fake_.command("log").find("Harbour FM has played 5 s"), std::string::npos);
  fake_.advance(60);
  EXPECT_TRUE(fake_.caughtUp(LinkTraffic())) << "reported once";
}

TEST(ModuleMenuTest, AStreamTypeIsAHexByte) {
  // In turn: no hex digits, 0x100 beyond one byte, an empty text, and a bare JSON number, refused
  // although the text "24" would do. The quotes are part of each sample because it is pasted into
  // the JSON as it stands.
  for (const char* type : {"\"zz\"", "\"100\"", "\"\"", "24"}) {
    std::string error;
    const std::string json =
        std::string(R"({"home": "top", "lists": {"top": {"stream_type": )") + type + "}}}";
    EXPECT_EQ(modulefake::ModuleMenu::parse(json, error), nullptr) << type;
    EXPECT_NE(error.find("stream_type"), std::string::npos) << error;
  }
  std::string error;
  const auto menu = modulefake::ModuleMenu::parse(
      R"({"home": "top", "lists": {"top": {"stream_type": "2d"}}})", error);
  ASSERT_NE(menu, nullptr) << error;
  EXPECT_EQ(menu->list("top")->streamType, 0x2d);
}

// The commands build on each other: the entry reads as an empty line until cne sets it, and the
// value keeps its inner space. Failures come back as an ERR line in place of OK.
TEST_F(ModuleFakeTest, CommandsAnswerAsTheStandInsControlPort) {
  EXPECT_EQ(fake_.command("entry AirTunes/Password"), "\nOK\n");
  EXPECT_EQ(fake_.command("cne AirTunes/Password open sesame"), "OK\n");
  EXPECT_EQ(fake_.command("entry AirTunes/Password"), "open sesame\nOK\n");
  EXPECT_EQ(fake_.command("entry No/Such"), "ERR no entry No/Such\n");
  EXPECT_EQ(fake_.command("account 2"), "username \npassword of 0 bytes\nstatus 2\nOK\n");
  EXPECT_EQ(fake_.command("set"), "ERR missing argument\n");
  EXPECT_EQ(fake_.command("frobnicate"), "ERR unknown command frobnicate\n");
}

}  // namespace
