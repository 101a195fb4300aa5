/*
 * Translates display messages between a chain of DisplayField items and their bytes, in a tagged
 * form with many items or in older fixed layouts with one. Setters fill the chain that starts at
 * first_; encode picks the message kind and writes the items, while decode empties the chain,
 * picks the kind from the first byte and refills it. Tagged items are marked once written, so
 * repeated encode calls carry a long message on over several buffers until reset or decode clears
 * the marks. Failures that have an error code go through raise into one record shared by all
 * messages.
 */
#include "DisplayMsg.h"

#include <cstring>

namespace {

// Element ids on the wire.
enum ElementId : uint8_t {
  kIdScreen = 0,
  kIdField = 1,
  kIdLine = 2,
  kIdItem = 3,
  kIdInstance = 4,
  kIdByteValue = 5,
  kIdAttributes = 6,
  kIdText = 7,
  kIdWordValue = 8,
};
// Indexed by DisplayField::Slot, so the order must follow that enum. Ids 6 and 7 are left out
// because attributes and text are not numbers.
const uint8_t kSlotIds[DisplayField::kSlotCount] = {kIdScreen,   kIdField,     kIdLine,     kIdItem,
                                                     kIdInstance, kIdByteValue, kIdWordValue};

// Tag codes: the value's width, or an explicit length byte.
const uint8_t kCodeLength = 0;
// Code 3 means four bytes, not three; a three-byte value has no width code and needs the explicit
// length.
const uint8_t kCodeByte = 1;
const uint8_t kCodeWord = 2;
const uint8_t kCodeLong = 3;

// The id takes the upper six bits and the code the lower two: a field in two bytes is 1 << 2 | 2 =
// 0x06, and a text is 7 << 2 | 0 = 0x1C.
uint8_t tag(uint8_t id, uint8_t code) { return static_cast<uint8_t>(id << 2 | code); }

// The length byte limits a tagged text to 255 bytes.
const std::size_t kMaxTaggedText = 255;
// A longer attribute element is malformed.
const unsigned kMaxAttributeLength = 36;
// Stops reading items where a frame's end byte would start the next.
const uint8_t kEndOfItems = 0xF7;

// Legacy forms: first byte's high nibble; the low nibble holds the instance.
const uint8_t kKindNibble = 0xF0;
const uint8_t kInstanceMask = 0x0F;
const uint32_t kMaxLegacyInstance = 15;
// Kinds 2 and 4 flag a non-zero wordValue in the field byte's top bit; such a
// field has six bits.
const uint8_t kWordValueFlag = 0x80;
const uint8_t kLegacyFieldMask = 0x7F;
// The largest field that leaves the flag bit and the bit below it clear: 63 is 0x3F.
const uint32_t kFlaggedFieldMax = 63;
const uint32_t kKind2FieldMask = 0x3F;
// What a decoded flag stands for.
const uint32_t kFlaggedWordValue = 200;
const std::size_t kLegacyShortOverhead = 4;  // lead, two bytes, terminator
// Lead, field and screen are three bytes, line four, item two and the terminator one: ten in all.
const std::size_t kLegacyLongOverhead = 10;  // kind 5 adds line and item

// Indexed by the DisplayMsg error codes, so a new code needs its text at the same position.
const char* const kErrorTexts[] = {
    "Ok",
    "Invalid instance",
    "Invalid message type",
    "Value exceeds size for legacy message",
    "Message exceeds size",
    "Field not available for legacy messages",
};

struct LastError {
  char text[DisplayMsg::kErrorTextSize];
  int code;
};

// One record serves the whole process. Successful calls leave it alone, so it tells of the latest
// failure and not of the latest call.
LastError& lastErrorRecord() {
  static LastError record = {"", DisplayMsg::kOk};
  return record;
}

// Returns 0, the failure result of the public methods, so that they can end with "return
// raise(code)". The code must be an index of kErrorTexts.
int raise(int code) {
  LastError& record = lastErrorRecord();
  record.code = code;
  std::strncpy(record.text, kErrorTexts[code], sizeof record.text - 1);
  // strncpy writes no terminator when the text fills the space it is given.
  record.text[sizeof record.text - 1] = '\0';
  return 0;
}

// Gives 1, 2 or 4 and skips 3: 255 takes one byte, 256 and 65535 two, 65536 four. Zero still takes
// one.
uint16_t minimalWidth(uint32_t value) {
  if (value < 0x100) return 1;
  if (value > 0xFFFF) return 4;
  return 2;
}

// Anything but 1 and 2 becomes the four-byte code, so attribute lengths 3 and 5 must be sorted out
// by explicitLength first.
uint8_t widthCode(uint16_t width) {
  if (width == 1) return kCodeByte;
  if (width == 2) return kCodeWord;
  return kCodeLong;
}

// Bytes of the attribute element: up to the byte of the highest set bit.
uint16_t attributeLength(const AttrBitSet& attributes) {
  // Rounds the bit count up to whole bytes: highest bit 7 gives 15 / 8 = 1, bit 8 gives 2 and bit
  // 29 gives 4. With no bit set the length is 0 and no element is written.
  int highest = attributes.highestSet();
  return highest < 0 ? 0 : static_cast<uint16_t>((highest + 1 + 7) / 8);
}

// These lengths match no width code. Sent as code 3, three attribute bytes would be read as four
// and swallow the next tag.
bool explicitLength(uint16_t attributeBytes) { return attributeBytes == 3 || attributeBytes == 5; }

// Bytes the item takes in the tagged form (attribute byte count refreshed).
std::size_t taggedSize(DisplayField& item) {
  // Must run before writeTagged, which relies on this count. The sizes below must match what
  // writeTagged puts out, because encodeTagged checks the capacity with them alone. Screen 300
  // with text "Hi" makes (1 + 2) + (2 + 2) = 7 bytes.
  item.attributeBytes_ = attributeLength(item.attributes_);
  std::size_t size = 0;
  for (int slot = DisplayField::kScreen; slot <= DisplayField::kInstance; ++slot) {
    const DisplayField::Number& number = item.numbers_[slot];
    if (number.present) size += 1 + minimalWidth(number.value);
  }
  // Byte and word values have a fixed width whatever the number: a tag with one byte, or a tag
  // with two.
  if (item.numbers_[DisplayField::kByteValue].present) size += 2;
  if (item.numbers_[DisplayField::kWordValue].present) size += 3;
  if (item.attributeBytes_ > 0) {
    size += item.attributeBytes_ + (explicitLength(item.attributeBytes_) ? 2 : 1);
  }
  if (item.textPresent_) size += item.textLength_ + 2;
  return size;
}

// Appends at a running position and does not know the buffer's size; both encoders compare the
// size with the capacity before they build one.
class Writer {
 public:
  Writer(uint8_t* buffer, std::size_t start) : buffer_(buffer), pos_(start) {}
  void byte(uint32_t value) { buffer_[pos_++] = static_cast<uint8_t>(value); }
  void littleEndian(uint32_t value, unsigned width) {
    // Lowest byte first; byte() keeps the low eight bits of each shifted value, so 0x012C in two
    // bytes goes out as 2C 01.
    for (unsigned i = 0; i < width; ++i) byte(value >> (8 * i));
  }
  void bytes(const void* data, std::size_t count) {
    if (count == 0) return;
    std::memcpy(buffer_ + pos_, data, count);
    pos_ += count;
  }
  std::size_t pos() const { return pos_; }

 private:
  uint8_t* buffer_;
  std::size_t pos_;
};

// The text goes last because the reader ends an item there. Nothing else marks the end: elements
// of a following item would be read into an item that has no text.
void writeTagged(Writer& out, const DisplayField& item) {
  for (int slot = DisplayField::kScreen; slot <= DisplayField::kInstance; ++slot) {
    const DisplayField::Number& number = item.numbers_[slot];
    if (!number.present) continue;
    uint16_t width = minimalWidth(number.value);
    out.byte(tag(kSlotIds[slot], widthCode(width)));
    out.littleEndian(number.value, width);
  }
  if (item.numbers_[DisplayField::kByteValue].present) {
    out.byte(tag(kIdByteValue, kCodeByte));
    out.littleEndian(item.numbers_[DisplayField::kByteValue].value, 1);
  }
  if (item.numbers_[DisplayField::kWordValue].present) {
    out.byte(tag(kIdWordValue, kCodeWord));
    out.littleEndian(item.numbers_[DisplayField::kWordValue].value, 2);
  }
  uint16_t attributeBytes = item.attributeBytes_;
  if (attributeBytes > 0) {
    if (explicitLength(attributeBytes)) {
      out.byte(tag(kIdAttributes, kCodeLength));
      out.byte(attributeBytes);
    } else {
      out.byte(tag(kIdAttributes, widthCode(attributeBytes)));
    }
    out.bytes(item.attributes_.bytes(), attributeBytes);
  }
  if (item.textPresent_) {
    out.byte(tag(kIdText, kCodeLength));
    out.byte(static_cast<uint32_t>(item.textLength_));
    out.bytes(item.text_.data(), item.textLength_);
  }
}

// Reads within length bytes only.
class Reader {
 public:
  Reader(const uint8_t* data, std::size_t length) : data_(data), length_(length) {}
  bool atEnd() const { return pos_ >= length_; }
  // Cannot wrap below zero: each method that moves pos_ checks what is left first, so pos_ stays
  // within length_. peek leaves that check to its caller.
  std::size_t left() const { return length_ - pos_; }
  uint8_t peek() const { return data_[pos_]; }
  bool byte(uint8_t& out) {
    if (atEnd()) return false;
    out = data_[pos_++];
    return true;
  }
  bool littleEndian(unsigned width, uint32_t& out) {
    if (left() < width) return false;
    out = 0;
    for (unsigned i = 0; i < width; ++i) out |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += width;
    return true;
  }
  // The next count bytes, or null when fewer are left.
  const uint8_t* take(std::size_t count) {
    if (left() < count) return nullptr;
    const uint8_t* start = data_ + pos_;
    pos_ += count;
    return start;
  }
  // Up to the next zero byte (consumed) or the end of the input.
  std::string textUpToZero() {
    const uint8_t* start = data_ + pos_;
    const void* zero = std::memchr(start, 0, left());
    // A missing terminator is accepted and the text then runs to the end. The zero is consumed but
    // is not part of the text.
    std::size_t count = zero ? static_cast<const uint8_t*>(zero) - start : left();
    pos_ += zero ? count + 1 : count;
    return std::string(reinterpret_cast<const char*>(start), count);
  }

 private:
  const uint8_t* data_;
  std::size_t length_;
  std::size_t pos_ = 0;
};

void setNumber(DisplayField& item, DisplayField::Slot slot, uint32_t value, uint16_t width) {
  // The width records how the number came in or its shortest form. Encoding works the width out
  // again from the value, so a 5 received in four bytes goes out in one.
  DisplayField::Number& number = item.numbers_[slot];
  number.value = value;
  number.width = width;
  number.present = true;
}

// The slot of a numeric element id, -1 for the others.
int slotOfId(uint8_t id) {
  for (int slot = 0; slot < DisplayField::kSlotCount; ++slot) {
    if (kSlotIds[slot] == id) return slot;
  }
  return -1;
}

// One element into item; false when it is malformed. Sets textEnds when it
// was the text, which ends the item.
bool readElement(Reader& in, DisplayField& item, bool& textEnds) {
  uint8_t tagByte = 0;
  in.byte(tagByte);
  if (in.atEnd()) return false;  // a tag needs its value
  uint8_t id = tagByte >> 2;
  uint8_t code = tagByte & 0x03;
  uint8_t length = 0;
  if (code == kCodeLength) {
    // Cannot fail, as the check above found at least one byte left. A length of 0 is valid, and an
    // empty text still ends its item.
    in.byte(length);
  } else {
    length = code == kCodeByte ? 1 : code == kCodeWord ? 2 : 4;
  }
  const uint8_t* value = in.take(length);
  if (value == nullptr) return false;

  int slot = slotOfId(id);
  if (slot >= 0) {
    // An explicit length can give a number another width, such as 3. Its bytes are consumed and
    // the number is ignored, so reading goes on with the next element.
    if (length == 1 || length == 2 || length == 4) {
      uint32_t number = 0;
      for (unsigned i = 0; i < length; ++i) number |= static_cast<uint32_t>(value[i]) << (8 * i);
      setNumber(item, static_cast<DisplayField::Slot>(slot), number, length);
    }
  } else if (id == kIdAttributes) {
    if (length > kMaxAttributeLength) return false;
    // Bytes beyond what the set can hold are dropped, though the whole value was consumed.
    unsigned count = length < AttrBitSet::kBytes ? length : AttrBitSet::kBytes;
    item.attributes_.assign(value, count);
    item.attributeBytes_ = static_cast<uint16_t>(count);
  } else if (id == kIdText) {
    item.text_.assign(reinterpret_cast<const char*>(value), length);
    item.textLength_ = length;
    item.textPresent_ = true;
    textEnds = true;
  }
  return true;  // other ids are skipped with their value
}

// Attribute letters in the keypads' order.
struct AttributeLetter {
  unsigned bit;
  char letter;
};
// The order of the rows is the order of the letters in the result, not that of the bits: bits 0
// and 29 give "BM". Bits 29 and 27 are kAttrScreenStart and kAttrScreenEnd, 23 and 24
// kAttrTextStart and kAttrTextEnd.
const AttributeLetter kAttributeLetters[] = {
    {29, 'B'}, {27, 'E'}, {24, 'L'}, {0, 'M'},  {23, 'F'}, {5, 'X'},  {26, 'C'}, {32, 'A'}, {33, 'P'},
    {14, '!'}, {31, '@'}, {15, '#'}, {16, '$'}, {12, '%'}, {18, '^'}, {35, '&'}, {34, '*'}, {30, 'H'},
};

}  // namespace

// ---- BitSet --------------------------------------------------------------------

void BitSet::setStorage(uint8_t* data, unsigned bits) {
  // The storage stays the caller's and must outlive the set; nothing is cleared here.
  data_ = data;
  bits_ = bits;
}

bool BitSet::get(unsigned bit) const {
  if (bit >= bits_) return false;
  // Bit 0 is the top bit of the first byte, so bit 10 is mask 0x20 of byte 1. Low bit numbers thus
  // come first on the wire, and unset trailing bytes can be left off.
  return (data_[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

void BitSet::set(unsigned bit, bool on) {
  // A bit outside the set is ignored, just as get reports it as off.
  if (bit >= bits_) return;
  uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
  if (on) {
    data_[bit / 8] |= mask;
  } else {
    data_[bit / 8] &= static_cast<uint8_t>(~mask);
  }
}

void BitSet::clearAll() {
  if (bits_ > 0) std::memset(data_, 0, (bits_ + 7) / 8);
}

int BitSet::highestSet() const {
  for (int bit = static_cast<int>(bits_) - 1; bit >= 0; --bit) {
    if (get(static_cast<unsigned>(bit))) return bit;
  }
  return -1;
}

AttrBitSet::AttrBitSet() : buffer_{} { setStorage(buffer_, kBits); }

void AttrBitSet::assign(const uint8_t* bytes, unsigned count) {
  // Clearing first makes a short element switch off the bits of the bytes it does not bring.
  clearAll();
  std::memcpy(buffer_, bytes, count < kBytes ? count : kBytes);
}

// ---- DisplayField --------------------------------------------------------------

void DisplayField::clear() {
  // The link to the next item is kept, so the chain is reused by the next message. Dropping the
  // encoded mark lets the item be written again.
  encoded_ = false;
  for (Number& number : numbers_) number = Number();
  text_.clear();
  textPresent_ = false;
  textLength_ = 0;
  attributes_.clearAll();
  attributeBytes_ = 0;
}

// ---- DisplayMsg ----------------------------------------------------------------

DisplayMsg::DisplayMsg(uint32_t capacity, bool legacy)
    : capacity_(capacity), legacy_(legacy), first_(this) {
  reset();
}

DisplayMsg::~DisplayMsg() {
  // first_ is a member of the message; the items after it come from itemForSet and are deleted
  // here.
  DisplayField* item = first_.next_;
  while (item != nullptr) {
    DisplayField* next = item->next_;
    delete item;
    item = next;
  }
}

void DisplayMsg::reset() {
  // A legacy message has no kind until encode derives it from the numbers present or decode reads
  // it, which is why setAttribute refuses a fresh one.
  kind_ = legacy_ ? kInvalid : kTagged;
  for (DisplayField* item = &first_; item != nullptr; item = item->next_) item->clear();
}

DisplayField* DisplayMsg::itemAt(unsigned index) const {
  const DisplayField* item = &first_;
  for (unsigned i = 0; i < index && item != nullptr; ++i) item = item->next_;
  return const_cast<DisplayField*>(item);
}

// Creates the items missing up to index, so index 3 on a new message adds three. Those left empty
// take no bytes, hence positions on the wire can be lower than here. The legacy layouts hold one
// item.
DisplayField* DisplayMsg::itemForSet(unsigned index) {
  if (legacy_ && index != 0) return nullptr;
  DisplayField* item = &first_;
  for (unsigned i = 0; i < index; ++i) {
    if (item->next_ == nullptr) item->next_ = new DisplayField(this);
    item = item->next_;
  }
  return item;
}

int DisplayMsg::setNumber(DisplayField::Slot slot, uint32_t value, unsigned index) {
  DisplayField* item = itemForSet(index);
  if (item == nullptr) return 0;
  ::setNumber(*item, slot, value, minimalWidth(value));
  return 1;
}

int DisplayMsg::setScreen(uint32_t value, unsigned index) {
  // The legacy layouts give the screen one byte, so 255 is the largest. Field has the same limit,
  // item two bytes and instance four bits.
  if (legacy_ && minimalWidth(value) > 1) return raise(kLegacyValueTooBig);
  return setNumber(DisplayField::kScreen, value, index);
}

int DisplayMsg::setField(uint32_t value, unsigned index) {
  if (legacy_ && minimalWidth(value) > 1) return raise(kLegacyValueTooBig);
  return setNumber(DisplayField::kField, value, index);
}

int DisplayMsg::setLine(uint32_t value, unsigned index) {
  // Needs no legacy check, as kind 5 gives the line four bytes.
  return setNumber(DisplayField::kLine, value, index);
}

int DisplayMsg::setItem(uint32_t value, unsigned index) {
  if (legacy_ && minimalWidth(value) == 4) return raise(kLegacyValueTooBig);
  return setNumber(DisplayField::kItem, value, index);
}

int DisplayMsg::setInstance(uint32_t value, unsigned index) {
  if (legacy_ && value > kMaxLegacyInstance) return raise(kLegacyValueTooBig);
  return setNumber(DisplayField::kInstance, value, index);
}

int DisplayMsg::setByteValue(uint32_t value, unsigned index) {
  return setNumber(DisplayField::kByteValue, value, index);
}

int DisplayMsg::setWordValue(uint32_t value, unsigned index) {
  return setNumber(DisplayField::kWordValue, value, index);
}

int DisplayMsg::setText(const std::string& text, unsigned index) {
  DisplayField* item = itemForSet(index);
  if (item == nullptr) return 0;
  item->text_ = text;
  item->textLength_ = text.size();
  item->textPresent_ = true;
  return 1;
}

int DisplayMsg::setAttribute(unsigned bit, bool on, unsigned index) {
  if (kind_ != kLegacy5 && kind_ != kTagged) return raise(kLegacyField);
  if (bit >= AttrBitSet::kBits) return 0;
  DisplayField* item = itemForSet(index);
  if (item == nullptr) return 0;
  // Counts the full width so that getAttribute answers for each bit. taggedSize later cuts this
  // down to the byte of the highest set bit.
  item->attributeBytes_ = AttrBitSet::kBytes;
  item->attributes_.set(bit, on);
  return 1;
}

// Tells two failures apart: a missing item records kInvalidInstance, while a number that is not
// set gives 0 with no error. In both cases out keeps its value.
int DisplayMsg::getNumber(DisplayField::Slot slot, uint32_t& out, unsigned index) const {
  const DisplayField* item = itemAt(index);
  if (item == nullptr) return raise(kInvalidInstance);
  if (!item->numbers_[slot].present) return 0;
  out = item->numbers_[slot].value;
  return 1;
}

int DisplayMsg::getScreen(uint32_t& out, unsigned index) const {
  return getNumber(DisplayField::kScreen, out, index);
}

int DisplayMsg::getField(uint32_t& out, unsigned index) const {
  if (!getNumber(DisplayField::kField, out, index)) return 0;
  // Applied on reading alone; the stored number keeps the seven bits that decoding took.
  if (kind_ == kLegacy2) out &= kKind2FieldMask;
  return 1;
}

int DisplayMsg::getLine(uint32_t& out, unsigned index) const {
  return getNumber(DisplayField::kLine, out, index);
}

int DisplayMsg::getItem(uint32_t& out, unsigned index) const {
  return getNumber(DisplayField::kItem, out, index);
}

int DisplayMsg::getInstance(uint32_t& out, unsigned index) const {
  return getNumber(DisplayField::kInstance, out, index);
}

int DisplayMsg::getByteValue(uint32_t& out, unsigned index) const {
  return getNumber(DisplayField::kByteValue, out, index);
}

int DisplayMsg::getWordValue(uint32_t& out, unsigned index) const {
  return getNumber(DisplayField::kWordValue, out, index);
}

int DisplayMsg::getText(std::string& out, unsigned index) const {
  const DisplayField* item = itemAt(index);
  if (item == nullptr) return raise(kInvalidInstance);
  if (!item->textPresent_) return 0;
  out = item->text_;
  return 1;
}

int DisplayMsg::getAttribute(unsigned bit, bool& out, unsigned index) const {
  const DisplayField* item = itemAt(index);
  if (item == nullptr) return raise(kInvalidInstance);
  if (kind_ != kLegacy5 && kind_ != kTagged) return raise(kLegacyField);
  // Bits outside the bytes held count as not sent: with two attribute bytes, bit 15 returns 1 with
  // its state, while bit 16 returns 0 and sets out to false.
  if (bit < 8u * item->attributeBytes_) {
    out = item->attributes_.get(bit);
    return 1;
  }
  out = false;
  return 0;
}

int DisplayMsg::attributeLetters(std::string& out, unsigned index) const {
  const DisplayField* item = itemAt(index);
  if (item == nullptr) return raise(kInvalidInstance);
  out.clear();
  for (const AttributeLetter& entry : kAttributeLetters) {
    if (item->attributes_.get(entry.bit)) out += entry.letter;
  }
  // Returns 1 even when no letter applies; 0 means that the item does not exist.
  return 1;
}

// out must have room for kErrorTextSize bytes. Reading does not reset the record.
int DisplayMsg::lastError(char* out) {
  const LastError& record = lastErrorRecord();
  std::strcpy(out, record.text);
  return record.code;
}

// ---- Encoding ------------------------------------------------------------------

int DisplayMsg::legacyKind() const {
  const DisplayField::Number* numbers = first_.numbers_;
  // Kind 5 needs both item and line, and wins over the rest. Otherwise instance and screen decide:
  // both give kind 2, instance alone 1, screen alone 4, neither 0.
  if (numbers[DisplayField::kItem].present && numbers[DisplayField::kLine].present) return kLegacy5;
  bool screen = numbers[DisplayField::kScreen].present;
  if (numbers[DisplayField::kInstance].present) return screen ? kLegacy2 : kLegacy1;
  return screen ? kLegacy4 : kLegacy0;
}

// buffer must hold the capacity given to the constructor. The result is the number of items
// written, which for a legacy message is 1, or 0 on failure.
int DisplayMsg::encode(uint8_t* buffer, int* length) {
  *length = 0;
  kind_ = legacy_ ? legacyKind() : kTagged;
  if (kind_ == kInvalid) return raise(kInvalidType);
  return kind_ == kTagged ? encodeTagged(buffer, length) : encodeLegacy(buffer, length);
}

int DisplayMsg::encodeTagged(uint8_t* buffer, int* length) {
  std::size_t bytes = 0;
  // The lead byte opens the message and is left out once the first item has gone. With capacity 10
  // and two items of 7 bytes, the first call writes 1 + 7 = 8 bytes, and the next call writes the
  // other 7 without a lead.
  if (!first_.encoded_) {
    if (capacity_ < 1) return raise(kExceedsSize);
    buffer[bytes++] = kTaggedLead;
  }
  int written = 0;
  for (DisplayField* item = &first_; item != nullptr; item = item->next_) {
    // Sent in an earlier call. Values set on such an item afterwards are not sent until reset
    // clears the mark.
    if (item->encoded_) continue;
    std::size_t size = taggedSize(*item);
    if (size == 0) continue;
    // A text the length byte cannot count never fits.
    if (bytes + size > capacity_ || (item->textPresent_ && item->textLength_ > kMaxTaggedText)) {
      // What was written so far stays valid and is counted, so a result above 0 can come with
      // kExceedsSize recorded. The item that did not fit stays unmarked for the next call.
      raise(kExceedsSize);
      break;
    }
    Writer out(buffer, bytes);
    writeTagged(out, *item);
    bytes = out.pos();
    item->encoded_ = true;
    ++written;
  }
  *length = static_cast<int>(bytes);
  return written;
}

int DisplayMsg::encodeLegacy(uint8_t* buffer, int* length) {
  const DisplayField& item = first_;
  const DisplayField::Number* numbers = item.numbers_;
  std::size_t overhead = kind_ == kLegacy5 ? kLegacyLongOverhead : kLegacyShortOverhead;
  // The text shares the capacity with the fixed bytes: a capacity of 20 leaves 10 characters in
  // kind 5 and 16 in the others.
  if (item.textLength_ + overhead > capacity_) return raise(kExceedsSize);

  uint32_t instance = numbers[DisplayField::kInstance].value & kInstanceMask;
  uint32_t field = numbers[DisplayField::kField].value;
  uint32_t wordValue = numbers[DisplayField::kWordValue].value;
  bool flagWordValue = (kind_ == kLegacy2 || kind_ == kLegacy4) &&
                       numbers[DisplayField::kWordValue].present && wordValue != 0;
  // These layouts have no room for the word value itself, so just its being non-zero survives:
  // field 5 with word value 7 is sent as 0x85, and the receiver reads 200.
  if (flagWordValue) {
    if (field > kFlaggedFieldMax) return raise(kLegacyValueTooBig);
    field |= kWordValueFlag;
  }

  Writer out(buffer, 0);
  switch (kind_) {
    case kLegacy0:
      out.byte(0x00);
      out.littleEndian(wordValue, 2);
      break;
    case kLegacy1:
      out.byte(0x10 | instance);
      out.littleEndian(wordValue, 2);
      break;
    default:  // kinds 2, 4 and 5 carry field and screen
      // The high nibble is what decode tells the kinds apart by: kind 2 with instance 3 starts
      // with 0x23. Kind 4 has no instance and leaves the low nibble 0.
      out.byte(static_cast<uint32_t>(kind_) << 4 | (kind_ == kLegacy4 ? 0 : instance));
      out.byte(field);
      out.byte(numbers[DisplayField::kScreen].value);
      if (kind_ == kLegacy5) {
        out.littleEndian(numbers[DisplayField::kLine].value, 4);
        // Two bytes are enough because setItem refuses wider values for legacy messages.
        out.littleEndian(numbers[DisplayField::kItem].value, 2);
      }
      break;
  }
  // The reader stops at the first zero byte, so a zero inside the text would end it there.
  out.bytes(item.text_.data(), item.textLength_);
  out.byte(0);
  *length = static_cast<int>(out.pos());
  return 1;
}

// ---- Decoding ------------------------------------------------------------------

int DisplayMsg::decode(const uint8_t* data, int length) {
  // Items left from a longer message stay in the chain but are empty, so getters on them return 0
  // without recording kInvalidInstance.
  for (DisplayField* item = &first_; item != nullptr; item = item->next_) item->clear();
  if (data == nullptr || length <= 0) {
    kind_ = kInvalid;
    return raise(kInvalidType);
  }
  uint8_t lead = data[0];
  // The low nibble does not affect the kind: 0x53 is kind 5 with instance 3. High nibbles 3 and 7
  // upwards are refused.
  switch (lead < 0x10 ? 0x00 : lead & kKindNibble) {
    case 0x00: kind_ = kLegacy0; break;
    case 0x10: kind_ = kLegacy1; break;
    case 0x20: kind_ = kLegacy2; break;
    case 0x40: kind_ = kLegacy4; break;
    case 0x50: kind_ = kLegacy5; break;
    case 0x60: kind_ = kTagged; break;
    default:
      kind_ = kInvalid;
      return raise(kInvalidType);
  }
  std::size_t size = static_cast<std::size_t>(length);
  return kind_ == kTagged ? decodeTagged(data, size) : decodeLegacy(data, size);
}

int DisplayMsg::decodeTagged(const uint8_t* data, std::size_t length) {
  // Must come before itemForSet, which refuses items after the first while the message counts as
  // legacy.
  legacy_ = false;
  Reader in(data + 1, length - 1);
  int items = 0;
  // The end byte is looked for between items, thus at the start or after a text. Inside an item
  // the same value would be taken as a tag.
  while (!in.atEnd() && in.peek() != kEndOfItems) {
    DisplayField* item = itemForSet(static_cast<unsigned>(items));
    bool textEnds = false;
    while (!in.atEnd() && !textEnds) {
      // Records no error, and the items read so far keep their contents although the result is 0.
      if (!readElement(in, *item, textEnds)) return 0;
    }
    ++items;
  }
  return items;
}

int DisplayMsg::decodeLegacy(const uint8_t* data, std::size_t length) {
  // Later setters and encode calls then keep to the legacy limits.
  legacy_ = true;
  DisplayField& item = first_;
  Reader in(data, length);
  uint8_t lead = 0;
  in.byte(lead);
  // Kinds 0 and 4 leave the instance unset rather than 0. legacyKind goes by presence, so a
  // decoded message is encoded again as the same kind.
  if (kind_ == kLegacy1 || kind_ == kLegacy2 || kind_ == kLegacy5) {
    ::setNumber(item, DisplayField::kInstance, lead & kInstanceMask, 1);
  }
  uint32_t value = 0;
  if (kind_ == kLegacy0 || kind_ == kLegacy1) {
    // Too short a message returns 0 without recording an error; an instance already read stays
    // set.
    if (!in.littleEndian(2, value)) return 0;
    ::setNumber(item, DisplayField::kWordValue, value, minimalWidth(value));
  } else {
    uint8_t fieldByte = 0;
    uint8_t screen = 0;
    if (!in.byte(fieldByte) || !in.byte(screen)) return 0;
    if (kind_ != kLegacy5) {
      // Field byte 0x85 gives field 5 and word value 200. Without the flag the value is set to 0,
      // so getWordValue still succeeds.
      uint32_t wordValue = (fieldByte & kWordValueFlag) ? kFlaggedWordValue : 0;
      ::setNumber(item, DisplayField::kWordValue, wordValue, minimalWidth(wordValue));
    }
    ::setNumber(item, DisplayField::kField, fieldByte & kLegacyFieldMask, 1);
    ::setNumber(item, DisplayField::kScreen, screen, 1);
  }
  if (kind_ == kLegacy5) {
    uint32_t line = 0;
    uint32_t itemNumber = 0;
    if (!in.littleEndian(4, line) || !in.littleEndian(2, itemNumber)) return 0;
    ::setNumber(item, DisplayField::kLine, line, minimalWidth(line));
    ::setNumber(item, DisplayField::kItem, itemNumber, minimalWidth(itemNumber));
    // Kind 5 carries no attribute bytes; field 1 stands for bit 0, the letter 'M'. The full byte
    // count makes getAttribute report the other bits as off instead of not sent.
    if (item.numbers_[DisplayField::kField].value == 1) {
      item.attributes_.set(0, true);
      item.attributeBytes_ = AttrBitSet::kBytes;
    }
  }
  // Bytes after the first zero are ignored. The text counts as present even when it is empty.
  item.text_ = in.textUpToZero();
  item.textLength_ = item.text_.size();
  item.textPresent_ = true;
  return 1;
}
