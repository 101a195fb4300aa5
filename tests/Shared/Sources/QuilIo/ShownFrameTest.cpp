// What the packet dumps show of a frame: the text of a display item sent with
// the hidden attribute, and a SET value the program calls secret, as the
// mask; every other frame as it is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "PacketTrace.h"
#include "QuilFrame.h"
#include "SecretMask.h"
#include "ShownFrame.h"
#include "WireTestKit.h"
#include "dbstrm.h"

namespace {

const QuilAddress kKeypad = {0, 3, 5};
const QuilAddress kSource = {0, 125, 1};
// The attribute bytes of an item: the hidden bit (5) alone, and bit 0.
const Bytes kHidden = {0x19, 0x04};
// Bits count from the most significant end: bit 0 is 0x80, and bit 5 is 0x80 >> 5 = 0x04.
const Bytes kInactive = {0x19, 0x80};

// One item of a tagged display message: screen 30, field 1, attributes,
// then the text.
Bytes displayItem(const Bytes& attributes, const std::string& text) {
  // Each part is a tag byte and its value. Empty attributes leave the 0x19 part out altogether,
  // which the "no attributes" case relies on.
  Bytes item = {0x01, 30, 0x05, 1};
  item.insert(item.end(), attributes.begin(), attributes.end());
  item.push_back(0x1C);
  // The length is a single byte, so a text must stay within 255 bytes or the cast wraps. "s3cret"
  // gives 1c 06 and then its six letters.
  item.push_back(static_cast<uint8_t>(text.size()));
  item.insert(item.end(), text.begin(), text.end());
  return item;
}

Bytes displayMessage(std::initializer_list<Bytes> items) {
  Bytes message = {0x60};
  for (const Bytes& item : items) message.insert(message.end(), item.begin(), item.end());
  return message;
}

Bytes setFrame(const PATH& destination, const Bytes& data) {
  return encodeFrame(kKeypad, kSource, QUILMSG_SET,
                     setBody(destination, pathOf({1, 1}), 0, 1, data));
}

// Path 1.1 makes the SET a display message; the same data sent to 6.3 is expected to show
// unmasked.
Bytes displayFrame(const Bytes& message) { return setFrame(pathOf({1, 1}), message); }

// Copies the bytes out, since the ShownFrame that gives access to them ends with this call.
Bytes shownOf(const Bytes& frame) {
  const ShownFrame shown(frame.data(), frame.size());
  return Bytes(shown.data(), shown.data() + shown.size());
}

// The data of the SET a frame shows, read back as a peer reads it.
Bytes shownData(const Bytes& frame) {
  const Bytes shown = shownOf(frame);
  // Decoding the shown frame also checks that it is still a valid frame after the mask changed its
  // length, so the cases below test the encoding as well as the text.
  const WireFrame decoded = decodeFrame(shown.data(), shown.size());
  EXPECT_TRUE(decoded.wellFormed);
  return parseSetBody(decoded.body).data;
}

TEST(ShownFrame, HiddenDisplayTextsShowAsTheMask) {
  const std::string mask = SecretMask::kMask;
  struct Case {
    const char* name;
    Bytes message;
    Bytes shown;
  } cases[] = {
      {"hidden", displayMessage({displayItem(kHidden, "s3cret")}),
       displayMessage({displayItem(kHidden, mask)})},
      {"hidden, one letter typed", displayMessage({displayItem(kHidden, "p")}),
       displayMessage({displayItem(kHidden, mask)})},
      {"hidden, bytes that go out escaped", displayMessage({displayItem(kHidden, "\xf0\xf1\xf7")}),
       displayMessage({displayItem(kHidden, mask)})},
      {"visible", displayMessage({displayItem(kInactive, "Radio")}),
       displayMessage({displayItem(kInactive, "Radio")})},
      {"no attributes", displayMessage({displayItem({}, "Radio")}),
       displayMessage({displayItem({}, "Radio")})},
      {"hidden but empty", displayMessage({displayItem(kHidden, "")}),
       displayMessage({displayItem(kHidden, "")})},
      {"only the hidden item of two",
       displayMessage({displayItem(kInactive, "Password:"), displayItem(kHidden, "hunter2")}),
       displayMessage({displayItem(kInactive, "Password:"), displayItem(kHidden, mask)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mask has one fixed length, so a single "p" and "s3cret" must give the same result and
    // the dump does not tell how long the text was. For "s3cret" the length byte goes from 06 to
    // 08.
    EXPECT_EQ(shownData(displayFrame(c.message)), c.shown);
  }
}

TEST(ShownFrame, OnlyDisplaySetsAreReadAsDisplayMessages) {
  const Bytes hidden = displayMessage({displayItem(kHidden, "s3cret")});
  const Bytes frames[] = {
      setFrame(pathOf({6, 3}), hidden),  // another object
      encodeFrame(kKeypad, kSource, QUILMSG_EVENT,
                  eventBody(pathOf({1, 1}), pathOf({1, 1}), 1, 2, 3, 1)),
      displayFrame({0x40, 0x01, 0x03, 'H', 'i', 0x00}),  // a legacy form
  };
  for (const Bytes& frame : frames) {
    const ShownFrame shown(frame.data(), frame.size());
    EXPECT_FALSE(shown.masked());
    // Equal pointers, not just equal bytes: an unmasked frame is shown from the caller's own
    // buffer, which therefore has to outlive the ShownFrame.
    EXPECT_EQ(shown.data(), frame.data());
  }
}

TEST(ShownFrame, MalformedFramesShowAsTheyAre) {
  Bytes cut = displayFrame(displayMessage({displayItem(kHidden, "s3cret")}));
  // Keeps the first 20 bytes and the last two, so the frame still ends as before while its middle
  // is missing.
  cut.erase(cut.begin() + 20, cut.end() - 2);  // the segment no longer fits its length
  // Bytes(8, 0xF0) needs its parentheses: it is eight bytes of 0xF0, where braces would make the
  // two bytes 8 and 0xF0.
  const Bytes frames[] = {cut, {0xF0, 0xF7}, {0xF0, 0x00, 0xF1}, Bytes(8, 0xF0)};
  for (const Bytes& frame : frames) EXPECT_EQ(shownOf(frame), frame);
}

TEST(ShownFrame, ABadChecksumStaysBad) {
  Bytes frame = displayFrame(displayMessage({displayItem(kHidden, "s3cret")}));
  // Flips one bit in the byte before the last, leaving the hidden item itself intact.
  frame[frame.size() - 2] ^= 0x01;
  const Bytes shown = shownOf(frame);
  // The text is masked despite the bad checksum, and the shown frame must fail to decode too; a
  // freshly computed, correct checksum would hide the fault from whoever reads the dump.
  EXPECT_NE(shown, frame);
  EXPECT_FALSE(decodeFrame(shown.data(), shown.size()).wellFormed);
}

// The program names its secrets: here every object under 9.
std::string maskUnderNine(const PATH& destination, const std::string& value) {
  // The level count is tested first, because an empty path has no first level to compare.
  return destination.NumLevels > 0 && destination.levels[0] == 9 ? SecretMask::shown(value) : value;
}

TEST(ShownFrame, ValuesTheProgramCallsSecretShowAsTheMask) {
  const Bytes written = {'p', 'a', 's', 's', 0};
  const Bytes frame = setFrame(pathOf({9, 1}), written);
  EXPECT_EQ(shownData(frame), written) << "no hook installed";

  // The hooks outlast this test, so the earlier ones are kept and put back at the end. The checks
  // in between are EXPECTs: a failing ASSERT would return early and leave the hook installed for
  // later tests.
  const PacketDumpHooks before = PACKETDUMP_InstallHooks({maskUnderNine});
  // A terminating zero stays after the eight dots, and a value written without one gets none.
  EXPECT_EQ(shownData(frame), (Bytes{'.', '.', '.', '.', '.', '.', '.', '.', 0}));
  EXPECT_EQ(shownData(setFrame(pathOf({9, 1}), {'p', 'a', 's', 's'})),
            (Bytes{'.', '.', '.', '.', '.', '.', '.', '.'}));
  EXPECT_EQ(shownData(setFrame(pathOf({6, 1}), written)), written);
  PACKETDUMP_InstallHooks(before);
}

// The link's trace (the bus controller's and the updater's cpkt).
TEST(ShownFrame, TheLinkTraceShowsTheMask) {
  std::ostringstream captured;
  RegisterDebugStream("shownframecapture", &captured);
  // The name after the S is the one registered just above, so the stream has to be registered
  // first.
  RedirectDebugStream("cpkt=Sshownframecapture");
  PacketTraceAssembler assembler;
  for (uint8_t byte : displayFrame(displayMessage({displayItem(kHidden, "s3cret")}))) {
    assembler.add(byte);
  }
  for (uint8_t byte : displayFrame(displayMessage({displayItem(kInactive, "Radio")}))) {
    assembler.add(byte);
  }
  // The trace is turned away before the stream is unregistered, as captured is a local that ends
  // with the test.
  RedirectDebugStream("cpkt=n");
  UnregisterDebugStream("shownframecapture");

  const std::string lines = captured.str();
  // The trace is in hex: tag 1c, length 08, then eight dots of 2e.
  EXPECT_NE(lines.find("1c082e2e2e2e2e2e2e2e"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("733363726574"), std::string::npos) << lines;    // "s3cret"
  EXPECT_NE(lines.find("1c05526164696f"), std::string::npos) << lines;  // "Radio"
}

}  // namespace
