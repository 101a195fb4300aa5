#include "BcSecretBytes.h"

#include <algorithm>

#include "BcCmd.h"
#include "BcReg.h"

namespace {
// Takes the stuffed byte at `at` and steps past it. False when the bytes
// end inside it or its escape is not one the link knows.
bool takeStuffed(const uint8_t*& at, const uint8_t* end, uint8_t& byte) {
  if (at >= end) return false;
  byte = *at++;
  if (byte != BC_ESCAPE) return true;
  if (at >= end) return false;
  const uint8_t partner = *at++;
  if (partner == BC_ESCAPED_END_MARK) {
    byte = BC_END_MARK;
    return true;
  }
  return partner == BC_ESCAPE;
}
}  // namespace

std::vector<bool> BcHiddenBytes(const uint8_t* bytes, size_t n, bool startsPacket) {
  std::vector<bool> hidden(n, false);
  const uint8_t* const last = bytes + n;
  const uint8_t* packet = bytes;
  while (packet < last) {
    const uint8_t* end = std::find(packet, last, BC_END_MARK);
    const uint8_t* hideFrom = packet;
    if (startsPacket) {
      // The value is shown only behind a well-formed head of a register
      // that never carries a secret; a malformed head may still hide one.
      uint8_t type = 0, reg = 0;
      const bool head = takeStuffed(hideFrom, end, type) && takeStuffed(hideFrom, end, reg);
      if (head && !BcReg::mayCarrySecret(reg)) hideFrom = end;
    }
    std::fill(hidden.begin() + (hideFrom - bytes), hidden.begin() + (end - bytes), true);
    packet = end + (end < last ? 1 : 0);
    startsPacket = true;
  }
  return hidden;
}
