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
  // Hands over the bytes left from an earlier read; when there are none,
  // reads at most one buffer of the `available` bytes first. take(byte) is
  // called for each byte, in order. False when there was nothing to hand
  // over.
  template <class Take>
  bool pass(CSocket& socket, int available, Take take) {
    if (!fill(socket, available)) return false;
    handOver(take);
    return true;
  }

  // When nothing is held: one read of what waits, at most one buffer, that
  // does not wait (CSocket::ReadWaiting); its result. Holding bytes: their
  // count, without a read.
  int readWaiting(CSocket& socket) {
    if (next_ != end_) return end_ - next_;
    next_ = end_ = 0;
    const int count = socket.ReadWaiting(bytes_, sizeof bytes_);
    if (count > 0) end_ = static_cast<uint16_t>(count);
    return count;
  }

  // Hands over what is held, as pass and passBlocks do after their read.
  template <class Take>
  void handOver(Take take) {
    while (next_ < end_) take(bytes_[next_++]);
  }

  // As pass, a block at a time: take(bytes, count) gets the bytes up to and
  // including the next 0xF7 (or the rest), so that a frame's handler, which
  // runs at its 0xF7, finds the position behind it. Frames the engine held
  // back go out before the bytes behind them.
  template <class TakeBlock>
  bool passBlocks(CSocket& socket, int available, TakeBlock take) {
    if (!fill(socket, available)) return false;
    handOverBlocks(take);
    return true;
  }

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

  bool empty() const { return next_ == end_; }

 private:
  // Bytes to hand over: false when none are left and none could be read.
  bool fill(CSocket& socket, int available) {
    if (next_ != end_) return true;
    next_ = end_ = 0;
    if (available <= 0) return false;
    int wanted = available < static_cast<int>(sizeof bytes_) ? available : sizeof bytes_;
    int count = socket.Read(bytes_, wanted);
    if (count <= 0) return false;
    end_ = static_cast<uint16_t>(count);
    return true;
  }

  uint8_t bytes_[QUIL_POLL_BYTES_MAX];
  uint16_t next_ = 0;
  uint16_t end_ = 0;
};
