// The byte format of the module link and the check of received packets.
#include "BcIO.h"

#include <cstdio>
#include <iostream>

#include "BcReg.h"
#include "FatalReport.h"

// Provided by glibc: the program's name without its directory, used to prefix the message in
// filterIn.
extern "C" char* program_invocation_short_name;

size_t BcIO::stuffByte(uint8_t byte, uint8_t* out) {
  if (byte == BC_END_MARK) {
    out[0] = BC_ESCAPE;
    out[1] = BC_ESCAPED_END_MARK;
    return 2;
  }
  if (byte == BC_ESCAPE) {
    out[0] = BC_ESCAPE;
    out[1] = BC_ESCAPE;
    return 2;
  }
  out[0] = byte;
  return 1;
}

size_t BcIO::stuff(const uint8_t* in, uint8_t* out, size_t count) {
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) written += stuffByte(in[i], out + written);
  return written;
}

// The buffer is sized for the worst case, filled through a moving pointer, then cut to what was
// written. Stuffing covers the type, register and length bytes as well as the data, so the one raw
// end mark in the result is the last byte.
size_t BcIO::cmdToBuffer(const BcCmd& cmd, std::vector<uint8_t>& out) {
  uint8_t type = cmd.getType();
  if (type > BC_CMD_AR) ASSERT_MSG(0, "BcIO::cmdToBuffer(), Invalid command type: " << static_cast<int>(type));
  // Every byte may double, plus the end mark.
  out.resize(2 * (BC_CMD_HEADER_SIZE + cmd.getLength()) + 1);
  uint8_t* at = out.data();
  at += stuffByte(type, at);
  at += stuffByte(cmd.getReg(), at);
  const uint8_t zeros[] = {0, 0};
  switch (type) {
    case BC_CMD_SHORT_WRITE: at += stuff(cmd.getData(), at, BC_CMD_SHORT_DATA_LEN); break;
    case BC_CMD_LONG_WRITE: {
      // The length field counts data bytes before stuffing, low byte first: 300 bytes give 0x2C,
      // 0x01.
      uint16_t length = cmd.getLength();
      const uint8_t lengthBytes[] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
      at += stuff(lengthBytes, at, sizeof lengthBytes);
      at += stuff(cmd.getData(), at, length);
      break;
    }
    default:  // the read types and type 4 carry two zero bytes and no data
      at += stuff(zeros, at, sizeof zeros);
      break;
  }
  *at++ = BC_END_MARK;
  out.resize(static_cast<size_t>(at - out.data()));
  return out.size();
}

// Compacts in place: kept never passes i, so no unread byte is overwritten. On a bad escape the
// vector is left partly rewritten, and the caller must discard it.
bool BcIO::filterIn(std::vector<uint8_t>& bytes) {
  if (bytes.size() > BC_CMD_MAX_DATA_LEN) return false;
  size_t kept = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t byte = bytes[i];
    if (byte == BC_ESCAPE) {
      // An escape as the last byte gets partner 0, which matches neither allowed value, so a
      // cut-off pair is refused without reading past the end.
      uint8_t partner = i + 1 < bytes.size() ? bytes[i + 1] : 0;
      if (partner != BC_ESCAPED_END_MARK && partner != BC_ESCAPE) {
        // The form of a failed library assertion, without stopping: the
        // packet is dropped and the link goes on.
        std::cerr << program_invocation_short_name << ": " << __FILE__ << ":" << __LINE__
                  << ": void BcIO::filterIn(std::vector<unsigned char, std::allocator<unsigned char> >&): "
                     "Assertion `0x01 == *(i+1) || 0x27 == *(i+1)' failed."
                  << std::endl;
        return false;
      }
      byte = partner == BC_ESCAPE ? BC_ESCAPE : BC_END_MARK;
      ++i;
    }
    bytes[kept++] = byte;
  }
  bytes.resize(kept);
  return true;
}

// Fills cmd even when it returns false, as far as parsing got, so the caller can still name the
// register of a refused packet. With fewer bytes than a header, cmd stays cleared.
bool BcIO::bufferToCmd(BcCmd& cmd, const std::vector<uint8_t>& bytes) {
  constexpr size_t kTypeOffset = 0, kRegOffset = 1, kData0Offset = 2, kData1Offset = 3;
  cmd.clear();
  if (bytes.size() < BC_CMD_HEADER_SIZE) return false;
  uint8_t first = bytes[kTypeOffset];
  // Bits 4 to 6 are the header and the low four bits the type; bit 7 is ignored. 0x21 gives header
  // 2, type 1.
  cmd.setHeader((first >> 4) & 0x07);
  cmd.setType(first & 0x0F);
  cmd.setReg(bytes[kRegOffset]);
  bool rightShape;
  if (cmd.isShort()) {
    cmd.setShortData(bytes[kData0Offset], bytes[kData1Offset]);
    rightShape = bytes.size() == BC_CMD_HEADER_SIZE;
  } else if (cmd.isLong()) {
    size_t length = bytes[kData0Offset] + 256u * bytes[kData1Offset];
    // The copy is bounded by the bytes that arrived, not by the length field, so a false length
    // cannot cause a read past the buffer; the shape test then refuses the mismatch.
    size_t present = std::min(bytes.size() - BC_CMD_HEADER_SIZE, BC_CMD_MAX_LONG_DATA);
    cmd.setData(bytes.data() + BC_CMD_HEADER_SIZE, present);
    rightShape = bytes.size() == length + BC_CMD_HEADER_SIZE;
  } else {
    return false;
  }
  return rightShape && validate(cmd);
}

bool BcIO::validate(const BcCmd& cmd) {
  uint8_t reg = cmd.getReg();
  if (!BcReg::isValid(reg)) return false;
  if (!(BcReg::access(reg) & BcReg::kFromModule)) return false;
  if (cmd.isShort()) return BcReg::isShort(reg);
  if (cmd.isLong()) return BcReg::isLong(reg);
  return false;
}

std::string BcIO::dumpBytes(const std::vector<uint8_t>& bytes, bool asText) {
  if (asText) return std::string(bytes.begin(), bytes.end());
  std::string text;
  char hex[4];
  for (uint8_t byte : bytes) {
    // Two digits, a blank and the terminator fill the four characters exactly.
    snprintf(hex, sizeof hex, "%02x ", byte);
    text += hex;
  }
  return text;
}

