// The module link's byte format, written from the wire format alone, for the
// module fake: it shares nothing with the link it stands in for, so a fault
// in one is not hidden by the same fault in the other.
//
// A packet is type, register, then two data bytes (short types 0 and 1) or
// a 16-bit little-endian length and the data (long types 2 and 3). On the
// link every 0xFF becomes 0x27 0x01, every 0x27 becomes 0x27 0x27, and one
// raw 0xFF ends the packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modulefake {

// Raw bytes, one char each.
using Bytes = std::string;

enum PacketType : uint8_t {
  kShortWrite = 0,
  kShortRead = 1,
  kLongWrite = 2,
  kLongRead = 3,
  kAssignedRead = 4,
};

struct ModulePacket {
  uint8_t type = kShortWrite;
  uint8_t reg = 0;
  Bytes data;

  bool isShort() const { return type == kShortWrite || type == kShortRead; }
  // The packet as the log shows it: "FW reg 17 [21 00]", "VW reg 88 l=8 Streamer".
  std::string describe() const;
};

class ModuleCodec {
 public:
  static constexpr uint8_t kEnd = 0xFF;
  static constexpr uint8_t kEscape = 0x27;
  static constexpr uint8_t kEscapedEnd = 0x01;

  static Bytes stuff(const Bytes& image);
  // The image of stuffed bytes; false with the reason when an escape pair
  // is broken.
  static bool unstuff(const Bytes& stuffed, Bytes& image, std::string& error);
  // The unstuffed image of a packet: short ones carry b0 and b1, long ones
  // the data.
  static Bytes image(uint8_t type, uint8_t reg, const Bytes& data, uint8_t b0 = 0, uint8_t b1 = 0);
  // An image as it goes on the link.
  static Bytes frame(const Bytes& image);
  // A packet from its unstuffed image (the type is the first byte's low
  // nibble); false with the reason when the image has no packet's shape.
  static bool parse(const Bytes& image, ModulePacket& packet, std::string& error);
  static std::string hexBytes(const Bytes& bytes);
};

// Cuts the link's byte stream at the end marks.
class ModuleStreamSplitter {
 public:
  // The stuffed packets the bytes complete, without their end marks.
  std::vector<Bytes> feed(const Bytes& bytes);

 private:
  Bytes buffer_;
};

}  // namespace modulefake
