// A fixed ring of bytes, filled one at a time and emptied whole, in order:
// the port's host bytes held back and its module message. Nothing is
// allocated; a byte never overwrites one not yet taken.
#pragma once

#include <cstdint>

class ByteRing {
 public:
  static constexpr int kCapacity = 1024;

  int count() const { return count_; }
  int room() const { return kCapacity - count_; }
  bool full() const { return count_ == kCapacity; }
  // Only while there is room.
  void push(uint8_t byte);
  // Copies every byte, oldest first, to destination (room for kCapacity)
  // and empties the ring: the count.
  int takeAll(uint8_t* destination);

 private:
  uint8_t bytes_[kCapacity] = {};
  int oldest_ = 0;
  int count_ = 0;
};
