#include "AcpReplyFramer.h"

#include <cstring>

AcpReplyFramer::Step AcpReplyFramer::take(uint8_t byte) {
  if (count_ == 0 && byte != kStart) return kDropped;
  buffer_[count_++] = byte;
  received_ = count_;
  if (count_ < kHeaderLength) return kStored;
  if (count_ == kHeaderLength && (length() < kHeaderLength || length() > kMaxFrame)) {
    refusedLength_ = length();
    resynchronise();
    return kRefused;
  }
  if (count_ < length()) return kStored;
  count_ = 0;
  return kComplete;
}

void AcpReplyFramer::resynchronise() {
  // Only a header is held, and the bytes framed again are fewer than a
  // header, so this cannot complete or refuse a frame of its own.
  uint8_t rest[kHeaderLength - 1];
  memcpy(rest, buffer_ + 1, sizeof rest);
  count_ = 0;
  for (uint8_t byte : rest) take(byte);
}
