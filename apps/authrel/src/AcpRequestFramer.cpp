#include "AcpRequestFramer.h"

#include <cstring>

bool AcpRequestFramer::take(uint8_t byte) {
  if (count_ == 0 && byte != kAcpRequestStart) return false;
  buffer_[count_++] = byte;
  if (count_ < kAcpHeaderLength) return false;
  const int length = acpFrameLength(buffer_);
  if (count_ == kAcpHeaderLength && (length < kAcpMinRequest || length > kAcpMaxFrame)) {
    resynchronise();
    return false;
  }
  if (count_ < length) return false;
  count_ = 0;
  return true;
}

void AcpRequestFramer::resynchronise() {
  // Only a header is held, so the bytes framed again can never complete a
  // request of their own: this does not recurse.
  uint8_t rest[kAcpHeaderLength - 1];
  memcpy(rest, buffer_ + 1, sizeof rest);
  count_ = 0;
  for (uint8_t byte : rest) take(byte);
}
