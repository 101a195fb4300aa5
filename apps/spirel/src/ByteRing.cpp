/*
 * Queues bytes in arrival order, wrapping positions modulo kCapacity.
 */
#include "ByteRing.h"

#include "FatalReport.h"

void ByteRing::push(uint8_t byte) {
  ASSERT(!full());
  // With oldest_ 1020 and count_ 10 the byte lands at 6.
  bytes_[(oldest_ + count_) % kCapacity] = byte;
  ++count_;
}

int ByteRing::takeAll(uint8_t* destination) {
  const int taken = count_;
  for (int i = 0; i < taken; ++i) destination[i] = bytes_[(oldest_ + i) % kCapacity];
  oldest_ = (oldest_ + taken) % kCapacity;
  count_ = 0;
  return taken;
}
