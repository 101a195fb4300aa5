// What an adapter read from its descriptor in one system call, handed to the
// engine. The position lives here, not on the stack: while the engine handles
// these bytes a sender may wait and poll the same adapter, and that poll must
// go on where the interrupted pass stands.
#pragma once

#include <cstdint>
#include <cstring>

#include "QuilFrame.h"
#include "QuilPort.h"
#include "Socket.h"

class QuilIoRxBuffer {
 public:
  // When nothing is held: one read into the buffer, read(bytes, size), that
  // does not wait and returns as CSocket::ReadWaiting does (the count,
  // CSocket::kNothingWaiting, or 0 for a closed link); its result. Holding
  // bytes: their count, without a read.
  template <class Read>
  int fill(Read read) {
    if (next_ != end_) return end_ - next_;
    next_ = end_ = 0;
    const int count = read(bytes_, static_cast<int>(sizeof bytes_));
    if (count > 0) end_ = static_cast<uint16_t>(count);
    return count;
  }

  // fill for a socket: its one read that does not wait, without asking
  // first how much waits.
  int readWaiting(CSocket& socket) {
    return fill([&socket](void* bytes, int size) { return socket.ReadWaiting(bytes, size); });
  }

  // Hands over what is held: take(byte) for each byte, in order.
  template <class Take>
  void handOver(Take take) {
    while (next_ < end_) take(bytes_[next_++]);
  }

  // As handOver, a block at a time: take(bytes, count) gets the bytes up to
  // and including the next 0xF7 (or the rest), so that a frame's handler,
  // which runs at its 0xF7, finds the position behind it. Frames the engine
  // held back go out before the bytes behind them.
  template <class TakeBlock>
  void handOverBlocks(TakeBlock take) {
    while (next_ < end_) {
      QUILPORT_DispatchHeld();  // may poll this reader: it goes on from next_
      if (next_ == end_) break;
      const uint8_t* from = bytes_ + next_;
      const uint16_t left = static_cast<uint16_t>(end_ - next_);
      const void* frameEnd = std::memchr(from, QUIL_FRAME_END, left);
      const uint16_t count =
          frameEnd ? static_cast<uint16_t>(static_cast<const uint8_t*>(frameEnd) - from + 1) : left;
      next_ = static_cast<uint16_t>(next_ + count);
      take(from, count);
    }
  }

 private:
  uint8_t bytes_[QUIL_POLL_BYTES_MAX];
  uint16_t next_ = 0;
  uint16_t end_ = 0;
};
