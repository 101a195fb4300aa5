/*
 * Splits a byte stream at each 0xFF, whatever the sizes of the reads. Given 01 02 and then 03 FF
 * 04, it holds two bytes, hands over 01 02 03 FF and holds 04.
 */
#include "PacketCutter.h"

#include <cstring>

namespace {
constexpr uint8_t kEndMark = 0xFF;
}

size_t PacketCutter::add(const uint8_t* data, size_t n, const PacketFn& onPacket) {
  size_t dropped = 0;
  size_t start = 0;
  while (start < n) {
    const void* found = memchr(data + start, kEndMark, n - start);
    const size_t end =
        found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - data) + 1 : n;
    const size_t run = end - start;
    if (dropping_) {
      dropped += run;
      if (found) dropping_ = false;
    } else if (held_.size() + run > kMaxPacket) {
      dropped += held_.size() + run;
      release();
      dropping_ = !found;
    } else if (!found) {
      held_.insert(held_.end(), data + start, data + end);
    } else if (held_.empty()) {
      onPacket(data + start, static_cast<int>(run));
    } else {
      held_.insert(held_.end(), data + start, data + end);
      onPacket(held_.data(), static_cast<int>(held_.size()));
      release();
    }
    start = end;
  }
  return dropped;
}

void PacketCutter::release() {
  // clear leaves the capacity as it was; swapping with an empty vector gives the memory back.
  held_.clear();
  // A long packet's room is given back: an idle client holds next to nothing.
  if (held_.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(held_);
}
