// Received bytes collected into whole frames for a reader that looks at them
// only whole (a trace, a relay), and only while it wants them: while it does
// not, a received byte costs nothing; once it does again, collecting starts
// at the next 0xF0, since the frame under way has lost its start.
#pragma once

#include <cstdint>
#include <cstring>

#include "QuilFrame.h"

template <uint16_t kCapacity>
class QuilFrameTap {
 public:
  // Takes the bytes while wanted; takeRun(event) runs for each run of them
  // that ends (QUILSCAN_Ends), with collected() holding it.
  template <class TakeRun>
  void add(const uint8_t* bytes, size_t count, bool wanted, TakeRun takeRun) {
    if (!wanted) {
      waitForStart_ = true;
      return;
    }
    const uint8_t* next = bytes;
    const uint8_t* end = bytes + count;
    if (waitForStart_) {
      next = static_cast<const uint8_t*>(std::memchr(bytes, QUIL_FRAME_START, count));
      if (next == nullptr) return;
      waitForStart_ = false;
    }
    for (; next < end; ++next) {
      const QuilScanEvent event = collector_.add(*next);
      if (QUILSCAN_Ends(event)) takeRun(event);
    }
  }
  const QuilRxCollector<kCapacity>& collected() const { return collector_; }

 private:
  QuilRxCollector<kCapacity> collector_;
  // Whether bytes went by uncollected since the last frame start.
  bool waitForStart_ = true;
};
