// Keypad display messages: one message is a list of items (DisplayField), each
// with up to nine elements, encoded for the keypads either in the tagged form
// (first byte 0x60, any number of items) or in one of the five legacy forms
// (a single item). The decoder reads both forms back.
//
// Tagged element: tag (id << 2 | code), then the value: code 1, 2 or 3 means
// 1, 2 or 4 bytes follow, code 0 a length byte and that many bytes. Numbers
// are little-endian.
//
// Operations return 1 on success and 0 on failure; a failure leaves its code
// and text in the process-wide last-error record (lastError). Item indices
// count from 0; a setter creates the item of its index.
#pragma once

#include <cstdint>
#include <string>

// Bits numbered from 0, most significant bit of each byte first.
class BitSet {
 public:
  BitSet() = default;
  BitSet(const BitSet&) = delete;
  BitSet& operator=(const BitSet&) = delete;
  virtual ~BitSet() = default;
  virtual void setStorage(uint8_t* data, unsigned bits);

  // Bits at or beyond the set's count read 0 and are not changed.
  bool get(unsigned bit) const;
  void set(unsigned bit, bool on);
  void clearAll();
  // The highest bit that is set, -1 when none is.
  int highestSet() const;
  unsigned bits() const { return bits_; }

 protected:
  uint8_t* data_ = nullptr;
  unsigned bits_ = 0;
};

// The 36 attribute bits of an item, in 5 bytes of its own.
class AttrBitSet : public BitSet {
 public:
  static constexpr unsigned kBits = 36;
  static constexpr unsigned kBytes = 5;
  AttrBitSet();
  const uint8_t* bytes() const { return buffer_; }
  // Copies up to kBytes bytes over the start of the set (the rest cleared).
  void assign(const uint8_t* bytes, unsigned count);

 private:
  uint8_t buffer_[kBytes];
};

class DisplayMsg;

// One item of a message. The numeric elements keep the order of their ids,
// byteValue (5) before wordValue (8).
struct DisplayField {
  enum Slot { kScreen, kField, kLine, kItem, kInstance, kByteValue, kWordValue, kSlotCount };
  struct Number {
    uint32_t value = 0;
    bool present = false;
    uint16_t width = 0;  // minimal width when set; 0 while absent
  };

  explicit DisplayField(DisplayMsg* owner) : owner_(owner) {}
  DisplayField(const DisplayField&) = delete;
  DisplayField& operator=(const DisplayField&) = delete;

  // Everything absent, the encoded mark cleared.
  void clear();

  DisplayField* next_ = nullptr;
  bool encoded_ = false;
  DisplayMsg* owner_;
  Number numbers_[kSlotCount];
  std::string text_;
  bool textPresent_ = false;
  std::size_t textLength_ = 0;
  AttrBitSet attributes_;
  uint16_t attributeBytes_ = 0;
};

class DisplayMsg {
 public:
  // Kinds of message: the legacy forms by their first byte's high nibble,
  // the tagged form, and not yet known.
  enum Kind { kLegacy0 = 0, kLegacy1 = 1, kLegacy2 = 2, kLegacy4 = 4, kLegacy5 = 5, kTagged = 6, kInvalid = 7 };
  // Codes of the last-error record.
  enum Error {
    kOk = 0,
    kInvalidInstance = 1,
    kInvalidType = 2,
    kLegacyValueTooBig = 3,
    kExceedsSize = 4,
    kLegacyField = 5,
  };
  static constexpr uint8_t kTaggedLead = 0x60;
  static constexpr std::size_t kErrorTextSize = 128;

  // capacity: the largest encoded length in bytes.
  DisplayMsg(uint32_t capacity, bool legacy);
  ~DisplayMsg();
  DisplayMsg(const DisplayMsg&) = delete;
  DisplayMsg& operator=(const DisplayMsg&) = delete;

  // Every item cleared (items are kept); kind 7 for a legacy message, else 6.
  void reset();

  // Legacy messages take only item 0 (another index fails without an error
  // code) and only values their forms can carry (code 3): screen and field
  // of one byte, item of at most two bytes, instance 0..15.
  int setScreen(uint32_t value, unsigned index = 0);
  int setField(uint32_t value, unsigned index = 0);
  int setLine(uint32_t value, unsigned index = 0);
  int setItem(uint32_t value, unsigned index = 0);
  int setInstance(uint32_t value, unsigned index = 0);
  int setByteValue(uint32_t value, unsigned index = 0);
  int setWordValue(uint32_t value, unsigned index = 0);
  int setText(const std::string& text, unsigned index = 0);
  // Only for kinds 5 and 6 (code 5 otherwise); bit 0..35.
  int setAttribute(unsigned bit, bool on, unsigned index = 0);

  // 0 for a missing item (code 1) or an absent element.
  int getScreen(uint32_t& out, unsigned index = 0) const;
  // A kind-2 message carries six bits of field.
  int getField(uint32_t& out, unsigned index = 0) const;
  int getLine(uint32_t& out, unsigned index = 0) const;
  int getItem(uint32_t& out, unsigned index = 0) const;
  int getInstance(uint32_t& out, unsigned index = 0) const;
  int getByteValue(uint32_t& out, unsigned index = 0) const;
  int getWordValue(uint32_t& out, unsigned index = 0) const;
  int getText(std::string& out, unsigned index = 0) const;
  int getAttribute(unsigned bit, bool& out, unsigned index = 0) const;
  // One letter per attribute bit that is set, in the keypads' letter order.
  int attributeLetters(std::string& out, unsigned index = 0) const;

  // Writes into buffer (at least capacity bytes) and sets *length. Tagged:
  // the items not yet encoded that fit, in order; returns their count (0:
  // nothing written or failure). A later call without reset continues with
  // the items that did not fit. Legacy: 1, or 0 on failure.
  int encode(uint8_t* buffer, int* length);
  // Replaces the message by the one in data. Tagged: the number of items
  // read, 0 when an item is malformed (an element that runs past the end,
  // attributes longer than 36 bytes); legacy: 1, or 0 when its fixed fields
  // run past the end. Nothing beyond length bytes is read.
  int decode(const uint8_t* data, int length);

  // Copies the last error's text (at most kErrorTextSize bytes with its zero)
  // into out and returns its code.
  static int lastError(char* out);

  int kind() const { return kind_; }
  bool legacy() const { return legacy_; }

 private:
  DisplayField* itemAt(unsigned index) const;
  // The item, created when missing; null for an index a legacy message
  // cannot hold.
  DisplayField* itemForSet(unsigned index);
  int setNumber(DisplayField::Slot slot, uint32_t value, unsigned index);
  int getNumber(DisplayField::Slot slot, uint32_t& out, unsigned index) const;
  int legacyKind() const;
  int encodeTagged(uint8_t* buffer, int* length);
  int encodeLegacy(uint8_t* buffer, int* length);
  int decodeTagged(const uint8_t* data, std::size_t length);
  int decodeLegacy(const uint8_t* data, std::size_t length);

  uint32_t capacity_;
  bool legacy_;
  DisplayField first_;
  int kind_ = kInvalid;
};
