#include "BcSecretBytes.h"

#include <algorithm>

#include "BcCmd.h"
#include "BcReg.h"

namespace {
// The register of a stuffed packet that starts at begin and whose end mark
// (or the end of the bytes) is at end; sets valueStart past the register.
// False when the bytes end before the register.
bool stuffedRegister(const uint8_t* begin, const uint8_t* end, uint8_t& reg,
                     const uint8_t*& valueStart) {
  const uint8_t* at = begin + 1;  // type bytes need no stuffing
  if (at >= end) return false;
  reg = *at++;
  if (reg == BC_ESCAPE) {
    if (at >= end) return false;
    reg = *at++ == BC_ESCAPED_END_MARK ? BC_END_MARK : BC_ESCAPE;
  }
  valueStart = at;
  return true;
}
}  // namespace

std::vector<bool> BcHiddenBytes(const uint8_t* bytes, size_t n, bool startsPacket) {
  std::vector<bool> hidden(n, false);
  const uint8_t* const last = bytes + n;
  const uint8_t* packet = bytes;
  while (packet < last) {
    const uint8_t* end = std::find(packet, last, BC_END_MARK);
    const uint8_t* hideFrom = end;
    uint8_t reg = 0;
    if (!startsPacket) {
      hideFrom = packet;
    } else if (stuffedRegister(packet, end, reg, hideFrom)) {
      if (!BcReg::mayCarrySecret(reg)) hideFrom = end;
    }
    std::fill(hidden.begin() + (hideFrom - bytes), hidden.begin() + (end - bytes), true);
    packet = end + (end < last ? 1 : 0);
    startsPacket = true;
  }
  return hidden;
}
