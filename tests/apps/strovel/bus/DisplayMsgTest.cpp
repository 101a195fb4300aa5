/*
 * Checks that display messages are written and read byte for byte in two wire forms: the tagged
 * one, which opens with 0x60 and lists the elements that are set, and the legacy one, whose first
 * byte holds a kind and an instance. Encoding keeps a position, so a second call on the same
 * message goes on where the first stopped until reset. Decoding takes the form from the data,
 * whichever form the object was built for. The last error is one record shared by all messages, so
 * several tests put a known code there before the call they examine.
 */
#include "DisplayMsg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The number of bytes one encode may write in most tests, well below the 512 of the buffer in
// encoded().
const uint32_t kCapacity = 255;

// Returns just the bytes that encode reports as written and checks its result, which is the number
// of items written. The message is not const because encoding moves its position on.
Bytes encoded(DisplayMsg& message, int expectedResult = 1) {
  uint8_t buffer[512] = {};
  int length = -1;
  EXPECT_EQ(message.encode(buffer, &length), expectedResult);
  return Bytes(buffer, buffer + length);
}

// The characters alone, without a terminator: tagged text is counted by a length byte.
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Reads the shared error record; the code is handed out only when the caller passes a place for
// it.
std::string lastErrorText(int* code = nullptr) {
  char text[DisplayMsg::kErrorTextSize];
  int result = DisplayMsg::lastError(text);
  if (code) *code = result;
  return text;
}

// Leaves a known code in the record, so that a test can see it unchanged.
void markLastError() {
  DisplayMsg message(kCapacity, false);
  uint32_t value;
  // Item 3 does not exist in an empty message, so this fails and records "Invalid instance".
  message.getScreen(value, 3);
}

struct EncodeCase {
  const char* name;
  std::function<void(DisplayMsg&)> fill;
  // The legacy tests use this as the whole message, since that form has no lead byte.
  Bytes item;  // the bytes after 0x60
};

TEST(DisplayMsgTagged, EachElementInEachWidthEncodesExactly) {
  // The low two bits of an id give the width: 1, 2 and 3 stand for one, two and four bytes, and 0
  // for a length byte that follows. Screen 300 is 0x012C, so it goes out as 0x02, then low byte
  // first 0x2C 0x01. Attribute n sits in byte n / 8 under the mask 0x80 >> (n % 8): 26 is byte 3,
  // mask 0x20. Three or five attribute bytes have no short width and need the length byte.
  const std::vector<EncodeCase> cases = {
      {"screen 1 byte", [](DisplayMsg& m) { m.setScreen(5); }, {0x01, 0x05}},
      {"screen 2 bytes", [](DisplayMsg& m) { m.setScreen(300); }, {0x02, 0x2C, 0x01}},
      {"screen 4 bytes", [](DisplayMsg& m) { m.setScreen(70000); }, {0x03, 0x70, 0x11, 0x01, 0x00}},
      {"field 1 byte", [](DisplayMsg& m) { m.setField(255); }, {0x05, 0xFF}},
      {"field 2 bytes", [](DisplayMsg& m) { m.setField(256); }, {0x06, 0x00, 0x01}},
      {"field 4 bytes", [](DisplayMsg& m) { m.setField(0x10000); }, {0x07, 0x00, 0x00, 0x01, 0x00}},
      {"line 1 byte", [](DisplayMsg& m) { m.setLine(0); }, {0x09, 0x00}},
      {"line 2 bytes", [](DisplayMsg& m) { m.setLine(300); }, {0x0A, 0x2C, 0x01}},
      {"line 4 bytes", [](DisplayMsg& m) { m.setLine(0xFFFFFFFF); }, {0x0B, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"item 1 byte", [](DisplayMsg& m) { m.setItem(7); }, {0x0D, 0x07}},
      {"item 2 bytes", [](DisplayMsg& m) { m.setItem(0xFFFF); }, {0x0E, 0xFF, 0xFF}},
      {"item 4 bytes", [](DisplayMsg& m) { m.setItem(0x12345678); }, {0x0F, 0x78, 0x56, 0x34, 0x12}},
      {"instance 1 byte", [](DisplayMsg& m) { m.setInstance(3); }, {0x11, 0x03}},
      {"instance 2 bytes", [](DisplayMsg& m) { m.setInstance(0x1234); }, {0x12, 0x34, 0x12}},
      {"instance 4 bytes", [](DisplayMsg& m) { m.setInstance(0x123456); }, {0x13, 0x56, 0x34, 0x12, 0x00}},
      {"byteValue, low byte only", [](DisplayMsg& m) { m.setByteValue(0x1234); }, {0x15, 0x34}},
      {"wordValue, low 16 bits", [](DisplayMsg& m) { m.setWordValue(0x12345); }, {0x22, 0x45, 0x23}},
      {"wordValue 0 still 2 bytes", [](DisplayMsg& m) { m.setWordValue(0); }, {0x22, 0x00, 0x00}},
      {"attributes 1 byte", [](DisplayMsg& m) { m.setAttribute(0, true); }, {0x19, 0x80}},
      {"attributes 2 bytes", [](DisplayMsg& m) { m.setAttribute(15, true); }, {0x1A, 0x00, 0x01}},
      {"attributes 3 bytes, long form", [](DisplayMsg& m) { m.setAttribute(16, true); },
       {0x18, 0x03, 0x00, 0x00, 0x80}},
      {"attributes 4 bytes", [](DisplayMsg& m) { m.setAttribute(0, true), m.setAttribute(26, true); },
       {0x1B, 0x80, 0x00, 0x00, 0x20}},
      {"attributes 5 bytes, long form", [](DisplayMsg& m) { m.setAttribute(33, true); },
       {0x18, 0x05, 0x00, 0x00, 0x00, 0x00, 0x40}},
      {"attribute set then cleared sends none", [](DisplayMsg& m) { m.setAttribute(4, true), m.setAttribute(4, false), m.setScreen(1); },
       {0x01, 0x01}},
      {"text", [](DisplayMsg& m) { m.setText("Radio"); }, join({{0x1C, 0x05}, textBytes("Radio")})},
      {"empty text", [](DisplayMsg& m) { m.setText(""); }, {0x1C, 0x00}},
      {"elements in id order, byteValue before wordValue, text last",
       [](DisplayMsg& m) {
         // The setters run in the reverse of the expected order, so the bytes cannot be right by
         // merely following the calls.
         m.setText("A"), m.setAttribute(1, true), m.setWordValue(2), m.setByteValue(3);
         m.setInstance(4), m.setItem(5), m.setLine(6), m.setField(7), m.setScreen(8);
       },
       {0x01, 8, 0x05, 7, 0x09, 6, 0x0D, 5, 0x11, 4, 0x15, 3, 0x22, 2, 0, 0x19, 0x40, 0x1C, 1, 'A'}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayMsg message(kCapacity, false);
    c.fill(message);
    EXPECT_EQ(encoded(message), join({{DisplayMsg::kTaggedLead}, c.item}));
  }
}

TEST(DisplayMsgTagged, ItemsFollowInIndexOrderAndEmptyItemsAreSkipped) {
  DisplayMsg message(kCapacity, false);
  // Item 1 is never filled. No index goes onto the wire, so the gap is lost and the result counts
  // two items, not three.
  message.setText("b", 2);
  message.setScreen(1, 0);
  EXPECT_EQ(encoded(message, 2), Bytes({0x60, 0x01, 0x01, 0x1C, 0x01, 'b'}));

  DisplayMsg empty(kCapacity, false);
  // A message with nothing set still writes its lead byte, although no item is counted.
  EXPECT_EQ(encoded(empty, 0), Bytes({0x60}));
}

TEST(DisplayMsgTagged, ItemsBeyondTheCapacityWaitForTheNextEncode) {
  DisplayMsg message(kCapacity, false);
  const std::string text(100, 'x');  // 102 bytes per item
  for (unsigned i = 0; i < 4; ++i) message.setText(text, i);

  // The lead byte and two items make 1 + 2 * 102 = 205 bytes; a third would make 307, beyond the
  // capacity of 255. The error is recorded although the call succeeded in part, so a result above
  // 0 does not mean that everything went out.
  Bytes first = encoded(message, 2);
  EXPECT_EQ(first.size(), 1u + 2 * 102);
  int code = 0;
  EXPECT_EQ(lastErrorText(&code), "Message exceeds size");
  EXPECT_EQ(code, DisplayMsg::kExceedsSize);

  // The rest, without a second 0x60.
  Bytes second = encoded(message, 2);
  EXPECT_EQ(second.size(), 2u * 102);
  EXPECT_EQ(second[0], 0x1C);
  // Once all items are out, a further call writes nothing at all, not even a lead byte.
  EXPECT_EQ(encoded(message, 0), Bytes());

  // Drops the old texts and moves the position back to the start, so the next encode opens with
  // 0x60 again.
  message.reset();
  message.setScreen(1);
  EXPECT_EQ(encoded(message), Bytes({0x60, 0x01, 0x01}));
}

TEST(DisplayMsgTagged, ATextTheLengthByteCannotCountIsRefused) {
  // The capacity of 1000 leaves room for the text, so it is the length byte, which counts to 255,
  // that refuses 256 characters.
  DisplayMsg message(1000, false);
  message.setText(std::string(256, 'x'));
  EXPECT_EQ(encoded(message, 0), Bytes({0x60}));
  EXPECT_EQ(lastErrorText(), "Message exceeds size");
}

TEST(DisplayMsgLegacy, EachFormEncodesExactly) {
  // The elements that are set choose the kind, which fills the high four bits of the first byte;
  // the instance fills the low four, so 0x13 is kind 1, instance 3. Kinds 2 and 4 have no room for
  // wordValue and carry just a flag, 0x80 in the field byte: field 5 with wordValue 200 becomes
  // 0x85. A wordValue of 0 sets no flag, which leaves field 70 whole.
  const std::vector<EncodeCase> cases = {
      {"kind 0 without wordValue", [](DisplayMsg& m) { m.setText("A"); }, {0x00, 0x00, 0x00, 'A', 0}},
      {"kind 0 with wordValue", [](DisplayMsg& m) { m.setText("A"), m.setWordValue(0x1234); },
       {0x00, 0x34, 0x12, 'A', 0}},
      {"kind 1", [](DisplayMsg& m) { m.setInstance(3), m.setWordValue(7), m.setText("A"); },
       {0x13, 0x07, 0x00, 'A', 0}},
      {"kind 2 without wordValue", [](DisplayMsg& m) { m.setInstance(2), m.setScreen(9), m.setField(5); },
       {0x22, 0x05, 0x09, 0}},
      {"kind 2 with wordValue", [](DisplayMsg& m) { m.setInstance(2), m.setScreen(9), m.setField(5), m.setWordValue(200); },
       {0x22, 0x85, 0x09, 0}},
      {"kind 4 without wordValue", [](DisplayMsg& m) { m.setScreen(3), m.setField(1), m.setText("Hi"); },
       {0x40, 0x01, 0x03, 'H', 'i', 0}},
      {"kind 4 with wordValue", [](DisplayMsg& m) { m.setScreen(3), m.setField(1), m.setText("Hi"), m.setWordValue(200); },
       {0x40, 0x81, 0x03, 'H', 'i', 0}},
      {"kind 4 with wordValue 0", [](DisplayMsg& m) { m.setScreen(3), m.setField(70), m.setWordValue(0); },
       {0x40, 70, 0x03, 0}},
      {"kind 5",
       [](DisplayMsg& m) {
         // Line and item are what call for kind 5. The line takes four bytes and the item two, low
         // byte first, after the field and the screen.
         m.setInstance(1), m.setField(2), m.setScreen(9), m.setLine(0x01020304), m.setItem(0x0506);
         m.setText("x");
       },
       {0x51, 0x02, 0x09, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 'x', 0}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayMsg message(kCapacity, true);
    c.fill(message);
    EXPECT_EQ(encoded(message), c.item);
  }
}

TEST(DisplayMsgLegacy, ValuesTheFormsCannotCarryAreRefused) {
  struct Refusal {
    const char* name;
    std::function<int(DisplayMsg&)> set;
  };
  // The limits follow from the layout: one byte each for screen and field, two for the item and
  // four bits for the instance.
  const std::vector<Refusal> refusals = {
      {"screen of two bytes", [](DisplayMsg& m) { return m.setScreen(256); }},
      {"field of two bytes", [](DisplayMsg& m) { return m.setField(256); }},
      {"item of four bytes", [](DisplayMsg& m) { return m.setItem(0x10000); }},
      {"instance above 15", [](DisplayMsg& m) { return m.setInstance(16); }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Puts a different code in the record first, so the text read afterwards can come only from
    // the refused setter.
    markLastError();
    DisplayMsg message(kCapacity, true);
    EXPECT_EQ(r.set(message), 0);
    int code = 0;
    EXPECT_EQ(lastErrorText(&code), "Value exceeds size for legacy message");
    EXPECT_EQ(code, DisplayMsg::kLegacyValueTooBig);
  }

  // The largest values that still fit are taken: 0xFFFF fills the item's two bytes and 15 the
  // instance's four bits.
  DisplayMsg message(kCapacity, true);
  EXPECT_EQ(message.setItem(0xFFFF), 1);
  EXPECT_EQ(message.setInstance(15), 1);

  // A flagged wordValue leaves six bits for the field.
  DisplayMsg flagged(kCapacity, true);
  // Field 70 needs seven bits, while a flagged field ends at 63. Each setter takes its value,
  // since the clash appears only once both are set; encode is the one to refuse.
  flagged.setScreen(3), flagged.setField(70), flagged.setWordValue(200);
  markLastError();
  encoded(flagged, 0);
  EXPECT_EQ(lastErrorText(), "Value exceeds size for legacy message");
}

TEST(DisplayMsgLegacy, OnlyTheFirstItemAndNoAttributesUntilAKind5IsRead) {
  DisplayMsg message(kCapacity, true);
  markLastError();
  // An item index above 0 is refused by the result alone, without touching the error record,
  // unlike the value and attribute refusals.
  EXPECT_EQ(message.setScreen(1, 1), 0);
  EXPECT_EQ(message.setText("x", 1), 0);
  EXPECT_EQ(lastErrorText(), "Invalid instance");  // unchanged

  EXPECT_EQ(message.kind(), DisplayMsg::kInvalid);
  EXPECT_EQ(message.setAttribute(0, true), 0);
  EXPECT_EQ(lastErrorText(), "Field not available for legacy messages");
  // Starts as true so that a getter that wrote false on failure would be noticed.
  bool bit = true;
  EXPECT_EQ(message.getAttribute(0, bit), 0);
  EXPECT_TRUE(bit);  // untouched

  const Bytes kind5 = {0x51, 0x01, 0x09, 0, 0, 0, 0, 0, 0, 'x', 0};
  // Reading a kind 5 message gives the item attributes, after which both the getter and the setter
  // work although the message is still legacy.
  ASSERT_EQ(message.decode(kind5.data(), static_cast<int>(kind5.size())), 1);
  EXPECT_EQ(message.getAttribute(0, bit), 1);  // field 1 marks bit 0
  EXPECT_TRUE(bit);
  EXPECT_EQ(message.setAttribute(3, true), 1);
}

TEST(DisplayMsgLegacy, TextAndHeaderMustFitTheCapacity) {
  // Kind 0 needs three header bytes and a terminator around its text, so a capacity of 5 leaves
  // room for one character.
  DisplayMsg message(5, true);
  message.setText("Hi");  // 2 + 4 bytes
  EXPECT_EQ(encoded(message, 0), Bytes());
  EXPECT_EQ(lastErrorText(), "Message exceeds size");
  // The refusal does not block the message: with the shorter text it takes 1 + 4 = 5 bytes and
  // just fits.
  message.setText("H");
  EXPECT_EQ(encoded(message), Bytes({0x00, 0x00, 0x00, 'H', 0}));
}

TEST(DisplayMsgGetters, MissingItemsAbsentElementsAndTheKind2Field) {
  DisplayMsg message(kCapacity, false);
  message.setScreen(4);
  uint32_t value = 0;
  EXPECT_EQ(message.getScreen(value), 1);
  EXPECT_EQ(value, 4u);
  // The item exists but has no line, so the getter returns 0. The result, not the value, tells an
  // absent element from one that is 0.
  EXPECT_EQ(message.getLine(value), 0);
  std::string text;
  EXPECT_EQ(message.getText(text), 0);

  markLastError();
  DisplayMsg other(kCapacity, false);
  other.setText("ok");
  EXPECT_EQ(other.getText(text), 1);
  EXPECT_EQ(text, "ok");
  std::string letters;
  EXPECT_EQ(other.attributeLetters(letters, 1), 0);
  int code = 0;
  EXPECT_EQ(lastErrorText(&code), "Invalid instance");
  EXPECT_EQ(code, DisplayMsg::kInvalidInstance);

  const Bytes kind2 = {0x23, 0x85, 0x09, 'a', 0};
  DisplayMsg legacy(kCapacity, true);
  ASSERT_EQ(legacy.decode(kind2.data(), static_cast<int>(kind2.size())), 1);
  // Bit 0x80 of this byte is the flag, and a kind 2 field is read back through its low six bits,
  // so 0x7F comes out as 0x3F.
  legacy.setField(0x7F);
  EXPECT_EQ(legacy.getField(value), 1);
  EXPECT_EQ(value, 0x3Fu);
}

TEST(DisplayMsgGetters, AttributeBitsAndLetters) {
  DisplayMsg message(kCapacity, false);
  // The bits are set out of order because the letters have an order of their own, which is neither
  // that of the calls nor that of the bit numbers: bit 0 gives M, yet B comes first.
  for (unsigned bit : {29u, 0u, 35u, 14u, 30u, 7u}) message.setAttribute(bit, true);
  std::string letters;
  EXPECT_EQ(message.attributeLetters(letters), 1);
  EXPECT_EQ(letters, "BM!&H");  // bit 7 has no letter
  bool on = false;
  EXPECT_EQ(message.getAttribute(35, on), 1);
  EXPECT_TRUE(on);
  // In an item built by the setters a bit that was never set can still be read: the result is 1
  // and the value false.
  EXPECT_EQ(message.getAttribute(34, on), 1);
  EXPECT_FALSE(on);
  // The bits run from 0 to 35, so 36 is the first one refused.
  EXPECT_EQ(message.setAttribute(36, true), 0);

  // A decoded item knows only the attribute bytes it carried.
  const Bytes oneByte = {0x60, 0x19, 0x80};
  ASSERT_EQ(message.decode(oneByte.data(), 3), 1);
  EXPECT_EQ(message.getAttribute(0, on), 1);
  EXPECT_TRUE(on);
  // Set to true again to show that this failing getter does write false, whereas the legacy one
  // without attributes leaves the value alone.
  on = true;
  // Bit 8 lies in a second attribute byte, which the decoded item did not carry.
  EXPECT_EQ(message.getAttribute(8, on), 0);
  EXPECT_FALSE(on);
}

TEST(DisplayMsgDecode, ReadsBackWhatEncodeWrote) {
  DisplayMsg sent(kCapacity, false);
  // The values are picked to mix the widths: 70000 takes four bytes, 300 two and 3 one.
  sent.setScreen(70000, 0), sent.setField(3, 0), sent.setLine(300, 0), sent.setItem(9, 0);
  sent.setInstance(2, 0), sent.setByteValue(0xAB, 0), sent.setWordValue(0xBEEF, 0);
  sent.setAttribute(33, true, 0), sent.setAttribute(0, true, 0), sent.setText("Radio", 0);
  // Text closes an item on the wire, so the empty text here keeps item 1 apart from item 2. The
  // last item can do without one.
  sent.setScreen(47, 1), sent.setText("", 1);
  sent.setAttribute(12, true, 2);
  Bytes wire = encoded(sent, 3);

  // Built as legacy on purpose: the lead byte 0x60 must turn it into a tagged message.
  DisplayMsg read(kCapacity, true);
  ASSERT_EQ(read.decode(wire.data(), static_cast<int>(wire.size())), 3);
  EXPECT_FALSE(read.legacy());
  EXPECT_EQ(read.kind(), DisplayMsg::kTagged);
  using Getter = int (DisplayMsg::*)(uint32_t&, unsigned) const;
  for (Getter get : {&DisplayMsg::getScreen, &DisplayMsg::getField, &DisplayMsg::getLine, &DisplayMsg::getItem,
                     &DisplayMsg::getInstance, &DisplayMsg::getByteValue, &DisplayMsg::getWordValue}) {
    for (unsigned index = 0; index < 3; ++index) {
      // Both start at 0, so an element that is absent on both sides compares equal, while the
      // results checked below must agree that it is absent.
      uint32_t want = 0, got = 0;
      int present = (sent.*get)(want, index);
      EXPECT_EQ((read.*get)(got, index), present);
      EXPECT_EQ(got, want);
    }
  }
  std::string letters, text;
  read.attributeLetters(letters, 0);
  EXPECT_EQ(letters, "MP");
  EXPECT_EQ(read.getText(text, 0), 1);
  EXPECT_EQ(text, "Radio");
  EXPECT_EQ(read.getText(text, 1), 1);
  // An empty text that was sent counts as present with result 1, unlike item 2, which never had a
  // text and gives 0.
  EXPECT_EQ(text, "");
  EXPECT_EQ(read.getText(text, 2), 0);
  // Decoding leaves the message ready to be encoded from its start, and the same widths and order
  // must come out again.
  EXPECT_EQ(encoded(read, 3), wire);
}

TEST(DisplayMsgDecode, LegacyFormsReadBackTheirBytes) {
  const std::vector<Bytes> forms = {
      {0x00, 0x34, 0x12, 'A', 0},
      {0x13, 0x07, 0x00, 'A', 0},
      {0x22, 0x05, 0x09, 0},
      {0x40, 0x81, 0x03, 'H', 'i', 0},
      {0x51, 0x02, 0x09, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 'x', 0},
  };
  for (const Bytes& form : forms) {
    SCOPED_TRACE(static_cast<int>(form[0]));
    DisplayMsg message(kCapacity, false);
    ASSERT_EQ(message.decode(form.data(), static_cast<int>(form.size())), 1);
    EXPECT_TRUE(message.legacy());
    // The bytes must survive a full round trip, including the 0x80 flag of kind 4, whose number is
    // not on the wire.
    EXPECT_EQ(encoded(message), form);
  }
  // The flag reads as wordValue 200.
  DisplayMsg flagged(kCapacity, false);
  const Bytes kind4 = {0x40, 0x81, 0x03, 0};
  flagged.decode(kind4.data(), 4);
  uint32_t value = 0;
  EXPECT_EQ(flagged.getWordValue(value), 1);
  EXPECT_EQ(value, 200u);
}

TEST(DisplayMsgDecode, MalformedInputFailsWithoutReadingPastTheEnd) {
  struct Case {
    const char* name;
    Bytes data;
    int result;
  };
  // The result is the number of items read, and 0 once data is cut short, even if good elements
  // came before: in the first row screen 5 is complete, but the line's id has no value after it.
  // Attributes may take at most 36 bytes, so 37 fails. In the row with three items the bytes split
  // after each text: 1C 00, then 01 02 1C 00, then 05 01.
  const std::vector<Case> cases = {
      {"tag in the last byte", {0x60, 0x01, 0x05, 0x09}, 0},
      {"length byte past the end", {0x60, 0x1C, 0x05, 'a', 'b'}, 0},
      {"number past the end", {0x60, 0x03, 0x01, 0x02}, 0},
      {"attributes longer than 36 bytes", join({{0x60, 0x18, 37}, Bytes(37, 0)}), 0},
      {"attributes of 36 bytes", join({{0x60, 0x18, 36}, Bytes(36, 0)}), 1},
      {"unknown id skipped with its value", {0x60, 0x24, 0x02, 0xAA, 0xBB, 0x1C, 0x00}, 1},
      {"0xF7 ends the items", {0x60, 0x1C, 0x00, 0xF7, 0x1C, 0x00}, 1},
      {"only the lead", {0x60}, 0},
      {"items end with their text", {0x60, 0x1C, 0x00, 0x01, 0x02, 0x1C, 0x00, 0x05, 0x01}, 3},
      {"legacy kind 0 without its word", {0x00, 0x12}, 0},
      {"legacy kind 4 without its screen", {0x40, 0x01}, 0},
      {"legacy kind 5 without its item", {0x50, 1, 2, 0, 0, 0, 0, 0}, 0},
      {"legacy text without terminator", {0x40, 0x01, 0x02, 'a', 'b'}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayMsg message(kCapacity, false);
    // An exact-size copy, so that a read past the end shows under ASan.
    std::vector<uint8_t> exact(c.data);
    EXPECT_EQ(message.decode(exact.data(), static_cast<int>(exact.size())), c.result);
  }

  DisplayMsg message(kCapacity, false);
  // Id 0x00 is the screen with its width in the next byte. The three bytes are skipped and the
  // text after them is still read, so the message holds one item.
  const Bytes width3 = {0x60, 0x00, 0x03, 1, 2, 3, 0x1C, 0x00};
  ASSERT_EQ(message.decode(width3.data(), static_cast<int>(width3.size())), 1);
  uint32_t value = 0;
  EXPECT_EQ(message.getScreen(value), 0);  // a width of 3 sets nothing
  std::string text;
  const Bytes unterminated = {0x40, 0x01, 0x02, 'a', 'b'};
  // Without a terminator the text ends with the data, so the given length is the only limit.
  message.decode(unterminated.data(), 5);
  message.getText(text);
  EXPECT_EQ(text, "ab");
}

TEST(DisplayMsgDecode, UnknownTypesAreRefused) {
  // The high four bits 3, 7 and 15 name no kind. The refusal also leaves kind() invalid, so a
  // caller can tell without looking at the error record.
  for (uint8_t lead : {0x30, 0x70, 0xF0}) {
    DisplayMsg message(kCapacity, false);
    const Bytes data = {lead, 0, 0, 0};
    EXPECT_EQ(message.decode(data.data(), 4), 0);
    int code = 0;
    EXPECT_EQ(lastErrorText(&code), "Invalid message type");
    EXPECT_EQ(code, DisplayMsg::kInvalidType);
    EXPECT_EQ(message.kind(), DisplayMsg::kInvalid);
  }
}

}  // namespace
