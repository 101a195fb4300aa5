// Cuts the byte stream from the authentication bridge into reply frames:
// 0xF2, one byte not interpreted, the total length of the frame (two bytes,
// least significant first), the payload. Bytes before a 0xF2 are dropped; a
// length below the header or above the longest frame is refused and framing
// resumes at the next 0xF2 among the bytes held.
#pragma once

#include <cstddef>
#include <cstdint>

class AcpReplyFramer {
 public:
  static constexpr uint8_t kStart = 0xF2;
  static constexpr int kHeaderLength = 4;
  static constexpr int kMaxFrame = 1028;
  static constexpr int kLengthOffset = 2;

  enum Step {
    kDropped,   // the byte is outside a frame
    kStored,    // the byte belongs to the frame in progress
    kRefused,   // the byte completed a header with an unusable length
    kComplete,  // the byte completed a frame: frame() and length() hold it
  };

  Step take(uint8_t byte);

  // Bytes of the frame in progress up to the last byte stored, the frame
  // just completed included.
  int received() const { return received_; }
  // The length field of the frame in progress or just completed.
  int length() const { return buffer_[kLengthOffset] | buffer_[kLengthOffset + 1] << 8; }
  const uint8_t* frame() const { return buffer_; }
  // The length field of the header last refused.
  int refusedLength() const { return refusedLength_; }

 private:
  // Drops the start byte of a refused header and frames the rest again.
  void resynchronise();

  uint8_t buffer_[kMaxFrame] = {};
  int count_ = 0;     // bytes of the frame in progress; 0 between frames
  int received_ = 0;
  int refusedLength_ = 0;
};
