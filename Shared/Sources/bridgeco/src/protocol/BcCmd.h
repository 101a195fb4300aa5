// One module register packet: its type, register, and either two data bytes
// (short types) or a length-counted data block (long types). The same record
// carries packets the host sends, packets parsed from the module and the
// joined multi-part DRC views.
//
// The record behaves as a fixed buffer of BC_CMD_BUFFER_SIZE bytes that reads
// as zeros after the data, but stores only what is used, so building and
// copying a short packet stays cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

enum BcCmdType : uint8_t {
  BC_CMD_SHORT_WRITE = 0,  // "FW"
  BC_CMD_SHORT_READ = 1,   // "FR"
  BC_CMD_LONG_WRITE = 2,   // "VW"
  BC_CMD_LONG_READ = 3,    // "VR"
  BC_CMD_AR = 4,           // "AR": printable and encodable, never sent or accepted
};

// The data capacity of a record.
constexpr size_t BC_CMD_BUFFER_SIZE = 81924;
// The input bound of the module link.
constexpr size_t BC_CMD_MAX_DATA_LEN = 81920;
// The most data a long packet carries (its length field has 16 bits).
constexpr size_t BC_CMD_MAX_LONG_DATA = 65535;
// Type, register and two data or length bytes.
constexpr size_t BC_CMD_HEADER_SIZE = 4;
constexpr size_t BC_CMD_SHORT_DATA_LEN = 2;

// The byte format of the link to the module bridge: every byte of a packet
// is stuffed (0xFF becomes 0x27 0x01, 0x27 becomes 0x27 0x27) and the packet
// ends with the end mark, the only raw 0xFF on the link.
constexpr uint8_t BC_END_MARK = 0xFF;
constexpr uint8_t BC_ESCAPE = 0x27;
constexpr uint8_t BC_ESCAPED_END_MARK = 0x01;

class BcCmd {
 public:
  // A record the caller fills before use; no register check.
  BcCmd();
  // Fatal when the register is not in the register table. The type is not
  // checked.
  BcCmd(uint8_t type, uint8_t regAddr);
  // With the first len bytes of data (nothing for a null pointer).
  BcCmd(uint8_t type, uint8_t regAddr, const void* data, int len);
  // With data bytes 0 and 1 (each taken modulo 256).
  BcCmd(uint8_t type, uint8_t regAddr, int b0, int b1);

  // Copies header, type, register and exactly length data bytes.
  BcCmd(const BcCmd& other);
  BcCmd& operator=(const BcCmd& other);

  uint8_t getHeader() const { return header_; }
  uint8_t getType() const { return type_; }
  uint8_t getReg() const { return reg_; }
  uint16_t getLength() const { return length_; }
  void setHeader(uint8_t header) { header_ = header; }
  void setType(uint8_t type) { type_ = type; }
  void setReg(uint8_t reg) { reg_ = reg; }

  // The data; at least two bytes are readable, zero past the data.
  const uint8_t* getData() const { return data_.data(); }
  // 0 for a byte past the stored data.
  uint8_t getDataAt(size_t i) const { return i < data_.size() ? data_[i] : 0; }
  uint8_t getData0() const { return data_[0]; }
  uint8_t getData1() const { return data_[1]; }
  void setData0(uint8_t b) { data_[0] = b; }
  void setData1(uint8_t b) { data_[1] = b; }

  // Header, type, register and length 0; no data.
  void clear();
  // Replaces the data by count bytes. More than BC_CMD_BUFFER_SIZE bytes is a
  // fatal error, and so is more than a long packet can carry.
  void setData(const void* source, size_t count);
  // Adds count bytes after the data; false, with the record unchanged, when
  // the result would not fit a packet's 16-bit length.
  bool appendData(const void* source, size_t count);
  void setShortData(uint8_t b0, uint8_t b1);

  bool isShort() const { return type_ == BC_CMD_SHORT_WRITE || type_ == BC_CMD_SHORT_READ; }
  bool isLong() const { return type_ == BC_CMD_LONG_WRITE || type_ == BC_CMD_LONG_READ; }
  // 4 for the short types, length + 4 for every other.
  size_t wireSize() const { return isShort() ? BC_CMD_HEADER_SIZE : length_ + BC_CMD_HEADER_SIZE; }
  bool isDRCProtocol() const;
  // The data up to the first zero byte.
  std::string getString() const;

  // Replaces out by the unstuffed wire image (data and length as stored, also
  // for the read types); returns its size, wireSize().
  size_t toBuffer(std::vector<uint8_t>& out) const;

 private:
  // Leaves at least the two short data bytes, zeroed, and nothing else.
  void resetData();

  uint8_t header_;
  uint8_t type_;
  uint8_t reg_;
  uint16_t length_;
  std::vector<uint8_t> data_;
};

// The packet's one-line printed form (a DRC view adds its text on a new line).
std::ostream& operator<<(std::ostream& out, const BcCmd& cmd);
// The same with the value shown only by its length, for a packet whose value
// is secret in a way the packet alone does not tell (the module's answer to a
// read of a password entry).
std::string printedWithValueHidden(const BcCmd& cmd);
