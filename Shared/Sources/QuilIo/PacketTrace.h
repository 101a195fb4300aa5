// The trace of the frames that pass the TCP link, one line per frame on the
// debug stream cpkt: "rx " or "tx ", the type name, then the bytes as hex
// pairs in groups: start byte, target, source, type, body (as sent), checksum
// and end byte. For example:
//   rx ack   : f0 000074 007d01 02 05 72f7
// PACKETTRACE_Write shows a secret the frame carries as its mask (ShownFrame).
#pragma once

#include <cstdint>
#include <string>

#include "QuilFrameTap.h"

// Builds the trace line of the n bytes of one frame into a caller buffer of
// the given capacity (always NUL-terminated, cut at the capacity).
// Returns the length of the line.
size_t PACKETTRACE_FormatLine(char* out, size_t capacity, const char* direction,
                              const uint8_t* frame, size_t n);
// Writes the line on cpkt (nothing when cpkt goes nowhere).
void PACKETTRACE_Write(const char* direction, const uint8_t* frame, size_t n);

// Collects received bytes into frames and traces each one that ends, whether
// its checksum holds or not, as "rx". A run of more than kCapacity bytes is
// not traced. While cpkt is off it collects nothing, so the trace costs a
// received byte nothing then; once cpkt is on again it collects from the next
// 0xF0, as the frame under way has lost its start.
class PacketTraceAssembler {
 public:
  static constexpr uint16_t kCapacity = 2052;
  void add(const uint8_t* bytes, size_t count);
  void add(uint8_t byte) { add(&byte, 1); }

 private:
  QuilFrameTap<kCapacity> tap_;
};
