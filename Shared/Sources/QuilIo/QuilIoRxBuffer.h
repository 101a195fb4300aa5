// What an adapter read from its descriptor in one system call, handed to the
// engine one byte at a time. The position lives here, not on the stack: while
// the engine handles one of these bytes a sender may wait and poll the same
// adapter, and that poll must go on where the interrupted pass stands.
#pragma once

#include <cstdint>

#include "QuilPort.h"
#include "Socket.h"

class QuilIoRxBuffer {
 public:
  // Hands over the bytes left from an earlier read; when there are none,
  // reads at most one buffer of the `available` bytes first. take(byte) is
  // called for each byte, in order.
  template <class Take>
  void pass(CSocket& socket, int available, Take take) {
    if (next_ == end_) {
      next_ = end_ = 0;
      if (available <= 0) return;
      int wanted = available < static_cast<int>(sizeof bytes_) ? available : sizeof bytes_;
      int count = socket.Read(bytes_, wanted);
      if (count <= 0) return;
      end_ = static_cast<uint16_t>(count);
    }
    while (next_ < end_) take(bytes_[next_++]);
  }
  bool empty() const { return next_ == end_; }

 private:
  uint8_t bytes_[QUIL_POLL_BYTES_MAX];
  uint16_t next_ = 0;
  uint16_t end_ = 0;
};
