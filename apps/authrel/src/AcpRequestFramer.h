// Cuts one connection's byte stream into request frames. Bytes are dropped
// until a 0xF1 starts a request; a 0xF1 inside a request is data. A length
// field below the shortest or above the longest request makes the framer
// drop the start byte and look for the next 0xF1 among the bytes it holds.
#pragma once

#include <cstdint>

#include "AcpFrame.h"

class AcpRequestFramer {
 public:
  // Takes the next byte; true when it completed a request, which request()
  // holds until the next call.
  bool take(uint8_t byte);
  const uint8_t* request() const { return buffer_; }
  int requestLength() const { return acpFrameLength(buffer_); }
  // Bytes that can be taken without passing the end of the request in
  // progress (a request's head counts whole): at least 1.
  int bytesWanted() const {
    return count_ < kAcpHeaderLength ? kAcpHeaderLength - count_ : requestLength() - count_;
  }

 private:
  // Drops the start byte of the bytes held and frames the rest again.
  void resynchronise();

  uint8_t buffer_[kAcpMaxFrame] = {};
  int count_ = 0;  // bytes of the request in progress; 0 between requests
};
