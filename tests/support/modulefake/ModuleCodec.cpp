/*
 * Converts packets between their fields, their plain image and the stuffed bytes on the link.
 * Outgoing packets go through image and then frame; incoming bytes go through
 * ModuleStreamSplitter, then unstuff, then parse, and that order matters because a raw end mark
 * can be found only while the data is still stuffed. The splitter keeps the one piece of state,
 * the unfinished packet; the codec's functions are stateless.
 */
#include "ModuleCodec.h"

#include <cstdio>

namespace modulefake {

namespace {
// Indexed by packet type, so the order must follow PacketType.
const char* const kTypeLabels[] = {"FW", "FR", "VW", "VR", "AR"};

// Empty text counts as not printable, so describe falls back to the hex form, which is empty for
// empty data.
bool printable(const Bytes& text) {
  for (unsigned char c : text)
    if (c < 32 || c >= 127) return false;
  return !text.empty();
}
}  // namespace

std::string ModulePacket::describe() const {
  const std::string label = type < sizeof kTypeLabels / sizeof *kTypeLabels
                                ? kTypeLabels[type]
                                : "type " + std::to_string(type);
  const std::string start = label + " reg " + std::to_string(reg);
  if (isShort()) return start + " [" + ModuleCodec::hexBytes(data) + "]";
  // Text is shown up to its first NUL, but l= counts all the data: "abc" with a terminator shows
  // as l=4 abc. If the text is not printable, the hex form covers the bytes after the NUL too.
  const Bytes text = data.substr(0, data.find('\0'));
  const std::string shown = printable(text) ? text : ModuleCodec::hexBytes(data);
  return start + " l=" + std::to_string(data.size()) + " " + shown;
}

Bytes ModuleCodec::stuff(const Bytes& image) {
  Bytes out;
  for (char c : image) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte == kEnd) {
      out += static_cast<char>(kEscape);
      out += static_cast<char>(kEscapedEnd);
    } else if (byte == kEscape) {
      out += static_cast<char>(kEscape);
      out += static_cast<char>(kEscape);
    } else {
      out += c;
    }
  }
  return out;
}

bool ModuleCodec::unstuff(const Bytes& stuffed, Bytes& image, std::string& error) {
  image.clear();
  for (size_t i = 0; i < stuffed.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(stuffed[i]);
    if (byte != kEscape) {
      image += stuffed[i];
      continue;
    }
    const uint8_t next = i + 1 < stuffed.size() ? static_cast<uint8_t>(stuffed[i + 1]) : 0;
    // An escape must be followed by 0x27 or 0x01. On failure the image holds what was decoded up
    // to the bad pair, so callers must check the result.
    if (i + 1 >= stuffed.size() || (next != kEscape && next != kEscapedEnd)) {
      error = "bad escape pair at byte " + std::to_string(i);
      return false;
    }
    image += static_cast<char>(next == kEscape ? kEscape : kEnd);
    ++i;
  }
  return true;
}

Bytes ModuleCodec::image(uint8_t type, uint8_t reg, const Bytes& data, uint8_t b0, uint8_t b1) {
  Bytes out;
  out += static_cast<char>(type);
  out += static_cast<char>(reg);
  if (type == kShortWrite || type == kShortRead) {
    out += static_cast<char>(b0);
    out += static_cast<char>(b1);
    return out;
  }
  // Low byte first: 300 data bytes (0x12C) give 2C 01.
  out += static_cast<char>(data.size() & 0xFF);
  out += static_cast<char>((data.size() >> 8) & 0xFF);
  return out + data;
}

Bytes ModuleCodec::frame(const Bytes& image) { return stuff(image) + static_cast<char>(kEnd); }

bool ModuleCodec::parse(const Bytes& image, ModulePacket& packet, std::string& error) {
  // The smallest packet has four bytes; this test also keeps the reads of image[2] and image[3]
  // and the subtraction in the length error in range.
  if (image.size() < 4) {
    error = std::to_string(image.size()) + " bytes, fewer than 4";
    return false;
  }
  // The high nibble is dropped, so a first byte of 0x12 is a long write, type 2.
  packet.type = static_cast<uint8_t>(image[0]) & 0x0F;
  packet.reg = static_cast<uint8_t>(image[1]);
  if (packet.isShort()) {
    if (image.size() != 4) {
      error = "short packet of " + std::to_string(image.size()) + " bytes";
      return false;
    }
    // A short packet leaves here with exactly two data bytes, which the short write handling in
    // ModuleCore indexes without a check.
    packet.data = image.substr(2, 2);
    return true;
  }
  if (packet.type == kLongWrite || packet.type == kLongRead) {
    const size_t length = static_cast<uint8_t>(image[2]) | (static_cast<uint8_t>(image[3]) << 8);
    if (image.size() != length + 4) {
      error = "length " + std::to_string(length) + " but " + std::to_string(image.size() - 4) +
              " data bytes";
      return false;
    }
    packet.data = image.substr(4);
    return true;
  }
  error = "type " + std::to_string(packet.type);
  return false;
}

std::string ModuleCodec::hexBytes(const Bytes& bytes) {
  std::string out;
  char hex[4];
  // unsigned char keeps bytes from 0x80 up from being sign-extended, so two digits and the NUL fit
  // the buffer.
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

std::vector<Bytes> ModuleStreamSplitter::feed(const Bytes& bytes) {
  // Bytes after the last end mark stay here for the next call, so a packet may arrive in pieces.
  // Two end marks in a row yield an empty packet, which parse refuses.
  buffer_ += bytes;
  std::vector<Bytes> packets;
  for (size_t end = buffer_.find(static_cast<char>(ModuleCodec::kEnd)); end != Bytes::npos;
       end = buffer_.find(static_cast<char>(ModuleCodec::kEnd))) {
    packets.push_back(buffer_.substr(0, end));
    buffer_.erase(0, end + 1);
  }
  return packets;
}

}  // namespace modulefake
