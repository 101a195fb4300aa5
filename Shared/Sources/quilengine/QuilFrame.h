// Quil frames on the wire: 0xF0, target (3 bytes), source (3 bytes), message
// type, escaped body, 7-bit checksum, 0xF7. In the body every 0xF0, 0xF1 and
// 0xF7 goes out as 0xF1 and the byte's bitwise inverse. The checksum is the
// 8-bit sum of every byte from the 0xF0 through the last body byte as sent,
// plus their count, modulo 128. Frames are built here, and received bytes
// are read as frames by the one receive scanner below.
//
// The building functions return 0 on success and 255 on failure, after
// reporting an error code through ERROR_LogError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QuilResult.h"

constexpr uint8_t QUIL_FRAME_START = 0xF0;
constexpr uint8_t QUIL_FRAME_ESCAPE = 0xF1;
constexpr uint8_t QUIL_FRAME_END = 0xF7;

// Frame positions of the decoded header.
constexpr uint16_t QUIL_FRAME_TARGET = 1;
constexpr uint16_t QUIL_FRAME_SOURCE = 4;
constexpr uint16_t QUIL_FRAME_TYPE = 7;
constexpr uint16_t QUIL_FRAME_HEADER_SIZE = 8;  // 0xF0 through the type byte

// Capacity of a transmit frame, 0xF0 through 0xF7.
constexpr uint16_t QUIL_TX_FRAME_SIZE = 511;

// Message types (the type byte). 0 to 7 can be dispatched.
enum QuilMsgType : uint8_t {
  QUILMSG_SET = 0,
  QUILMSG_GET = 1,
  QUILMSG_ACK = 2,
  QUILMSG_EVENT = 5,
  QUILMSG_RENDER = 6,
};
constexpr uint8_t QUIL_MSG_TYPE_COUNT = 8;

struct QuilTxFrame {
  uint16_t length;   // bytes written so far
  uint8_t sum;       // running sum of the checksummed bytes (wraps at 256)
  uint8_t complete;  // 1 once the checksum and end byte are appended
  uint8_t bytes[QUIL_TX_FRAME_SIZE];
};

uint8_t QUILFRAME_Clear(QuilTxFrame* frame);
// Appends one byte and adds it to the sum.
uint8_t QUILFRAME_PutByte(QuilTxFrame* frame, uint8_t byte);
// Appends one byte outside the sum.
uint8_t QUILFRAME_PutRaw(QuilTxFrame* frame, uint8_t byte);
// Appends count bytes, escaping 0xF0, 0xF1 and 0xF7; stops at the first
// byte that does not fit.
uint8_t QUILFRAME_PutEscaped(QuilTxFrame* frame, const uint8_t* bytes, uint16_t count);
// The two bytes of value, low byte first, escaped.
uint8_t QUILFRAME_PutU16(QuilTxFrame* frame, uint16_t value);
// Appends the checksum and 0xF7 and marks the frame complete.
uint8_t QUILFRAME_Finish(QuilTxFrame* frame);

// ---- Receiving --------------------------------------------------------------

// Where a receive scan stands.
enum QuilRxState : uint8_t {
  QUILRX_IDLE = 0,        // after an error or an end, or never started
  QUILRX_RECEIVING = 1,
  QUILRX_START_SEEN = 2,
  QUILRX_COMPLETE = 3,    // checked and handed on, until the next 0xF0
};

// What one received byte did to a scan. The first three need nothing from
// the receiver; the others end the run the 0xF0 began.
enum QuilScanEvent : uint8_t {
  QUILSCAN_TAKEN = 0,     // part of the frame in progress, or ignored outside one
  QUILSCAN_STARTED,       // 0xF0: a frame begins; one in progress is dropped silently
  QUILSCAN_EMPTY,         // 0xF7 right after the 0xF0: nothing to check
  QUILSCAN_FRAME,         // 0xF7: the checksum holds and the frame has its header
  QUILSCAN_BAD_CHECKSUM,  // 0xF7: the checksum does not hold
  QUILSCAN_SHORT,         // 0xF7: the checksum holds, but the frame is shorter than a header
  QUILSCAN_OVERFLOW,      // no room for the byte: nothing more until the next 0xF0
};

// The state a receive scan keeps between bytes.
struct QuilRxScan {
  uint16_t length;    // decoded bytes stored, 0xF0 through the byte before the held one
  uint16_t rawCount;  // bytes received since the 0xF0 as sent, the held byte not yet counted
  uint8_t sum;        // running sum of the received bytes as sent
  uint8_t state;      // QuilRxState
  uint8_t held;       // the latest byte, held back one step: before 0xF7 it is the checksum
  uint8_t escape;     // 1 when held is the decoded value of an escape pair
};

// The one reading of received bytes as frames: 0xF0 starts a frame wherever
// it comes; 0xF1 and the next byte are one escaped byte; 0xF7 ends the frame,
// whose last byte before it is the checksum of the bytes from the 0xF0 as
// sent; a frame that does not fit its receiver is dropped. After any error
// nothing is taken until the next 0xF0.
//
// Store says where the bytes go and how much room there is:
//   bool room(const QuilRxScan&)      room for the data byte about to be taken
//   bool roomForEnd()                 room for the 0xF7
//   void start()                      a 0xF0 begins a frame
//   void raw(uint8_t)                 each byte of the frame as it came, 0xF0 through 0xF7
//   void decoded(uint16_t, uint8_t)   the decoded byte at that index (0xF0 first)
//   uint16_t plainRoom(const QuilRxScan&)  decoded bytes a run of plain bytes
//                                     may still add at plainAt(index); 0 when
//                                     every byte must go through raw()
//   uint8_t* plainAt(uint16_t)        where the decoded byte at index goes
// The scanner works on a copy of the state, so that a loop over a block of
// bytes keeps it in registers; save() writes it back.
template <class Store>
class QuilRxScanner {
 public:
  QuilRxScanner(const QuilRxScan& state, Store& store) : s_(state), store_(store) {}
  void save(QuilRxScan& to) const { to = s_; }
  // Takes nothing more until the next 0xF0.
  void close() { s_.state = QUILRX_IDLE; }

  QuilScanEvent take(uint8_t byte) {
    if (byte != QUIL_FRAME_START && byte != QUIL_FRAME_END) return data(byte);
    return byte == QUIL_FRAME_START ? start() : end();
  }

  // Takes the bytes from next up to end, as take() one after the other,
  // stopping behind the first byte that ends a run; returns that byte's
  // event, or QUILSCAN_TAKEN when the bytes ran out first.
  QuilScanEvent takeUntilEnd(const uint8_t*& next, const uint8_t* end) {
    while (next < end) {
      next += takePlainRun(next, end);
      if (next == end) break;
      const QuilScanEvent event = take(*next++);
      if (event >= QUILSCAN_FRAME) return event;
    }
    return QUILSCAN_TAKEN;
  }

 private:
  // The bulk of a frame in one tight loop: bytes below 0xF0 (no framing
  // byte, no escape) while the frame is being received, no escape waits for
  // its second byte and the store has room, each taken as data() takes it.
  // Returns how many were taken.
  size_t takePlainRun(const uint8_t* next, const uint8_t* end) {
    if (s_.state != QUILRX_RECEIVING || (s_.held == QUIL_FRAME_ESCAPE && !s_.escape)) return 0;
    const size_t room = store_.plainRoom(s_);
    const size_t count = static_cast<size_t>(end - next) < room ? static_cast<size_t>(end - next) : room;
    uint8_t* out = store_.plainAt(s_.length);
    uint8_t held = s_.held;
    uint8_t sum = s_.sum;
    size_t taken = 0;
    for (; taken < count; ++taken) {
      const uint8_t byte = next[taken];
      if (byte >= QUIL_FRAME_START) break;
      out[taken] = held;
      sum = static_cast<uint8_t>(sum + held);
      held = byte;
    }
    if (taken == 0) return 0;
    s_.held = held;
    s_.sum = sum;
    s_.escape = 0;
    s_.length = static_cast<uint16_t>(s_.length + taken);
    s_.rawCount = static_cast<uint16_t>(s_.rawCount + taken);
    return taken;
  }

  QuilScanEvent start() {
    s_.state = QUILRX_START_SEEN;
    s_.held = QUIL_FRAME_START;
    s_.escape = 0;
    store_.start();
    store_.raw(QUIL_FRAME_START);
    return QUILSCAN_STARTED;
  }

  QuilScanEvent data(uint8_t byte) {
    if (s_.state != QUILRX_RECEIVING) {
      if (s_.state != QUILRX_START_SEEN) return QUILSCAN_TAKEN;  // outside a frame
      s_.sum = 0;
      s_.length = 0;
      s_.rawCount = 0;
      s_.state = QUILRX_RECEIVING;
    }
    if (!store_.room(s_)) return fail(QUILSCAN_OVERFLOW);
    store_.raw(byte);
    if (s_.held == QUIL_FRAME_ESCAPE && !s_.escape) {
      // The 0xF1 is dropped and the byte decoded; the correction keeps the
      // sum over the bytes as sent while the decoded byte is stored.
      const uint8_t decoded = static_cast<uint8_t>(~byte);
      s_.sum = static_cast<uint8_t>(s_.sum + byte - decoded);
      byte = decoded;
      s_.escape = 1;
    } else {
      store_.decoded(s_.length++, s_.held);
      s_.escape = 0;
    }
    s_.rawCount++;
    s_.sum = static_cast<uint8_t>(s_.sum + s_.held);
    s_.held = byte;
    return QUILSCAN_TAKEN;
  }

  // The held byte is the checksum of everything before it.
  QuilScanEvent end() {
    if (s_.state == QUILRX_START_SEEN) {
      store_.raw(QUIL_FRAME_END);
      return QUILSCAN_EMPTY;
    }
    if (s_.state != QUILRX_RECEIVING) return QUILSCAN_TAKEN;  // outside a frame
    if (!store_.roomForEnd()) return fail(QUILSCAN_OVERFLOW);
    store_.raw(QUIL_FRAME_END);
    const uint8_t expected = static_cast<uint8_t>((s_.sum + (s_.rawCount & 0xFF)) & 0x7F);
    // The checksum is never escaped, so a held byte that came out of an
    // escape pair cannot be one. After a mismatch nothing is taken until the
    // next 0xF0: a later 0xF7 must not check a longer run of bytes again.
    if (s_.escape || expected != s_.held) return fail(QUILSCAN_BAD_CHECKSUM);
    // Whoever takes the frame reads its whole header.
    if (s_.length < QUIL_FRAME_HEADER_SIZE) return fail(QUILSCAN_SHORT);
    s_.state = QUILRX_COMPLETE;
    return QUILSCAN_FRAME;
  }

  QuilScanEvent fail(QuilScanEvent event) {
    s_.state = QUILRX_IDLE;
    return event;
  }

  QuilRxScan s_;
  Store& store_;
};

// Received frames as they came on the wire (escape bytes, checksum and 0xF7
// included), for traces and relays; a run longer than kCapacity bytes is
// dropped. The decoded header is kept beside the bytes.
template <uint16_t kCapacity>
class QuilRxCollector {
  // The 0xF0, and the 0xF7 of an empty run behind it, are stored unchecked.
  static_assert(kCapacity >= 2, "room for at least an empty run");

 public:
  // One received byte. After an end (QUILSCAN_Ends) frame() holds the run
  // from its 0xF0 through the 0xF7, and after QUILSCAN_FRAME header() holds
  // its decoded header. Every 0xF7 ends a run: nothing more is collected
  // until the next 0xF0.
  QuilScanEvent add(uint8_t byte) {
    QuilRxScanner<QuilRxCollector> scanner(scan_, *this);
    const QuilScanEvent event = scanner.take(byte);
    if (event == QUILSCAN_EMPTY) scanner.close();
    scanner.save(scan_);
    return event;
  }
  const uint8_t* frame() const { return bytes_; }
  uint16_t length() const { return length_; }
  const uint8_t* header() const { return header_; }

 private:
  friend class QuilRxScanner<QuilRxCollector>;
  bool room(const QuilRxScan&) const { return length_ < kCapacity; }
  bool roomForEnd() const { return length_ < kCapacity; }
  void start() { length_ = 0; }
  void raw(uint8_t byte) { bytes_[length_++] = byte; }
  void decoded(uint16_t index, uint8_t byte) {
    if (index < QUIL_FRAME_HEADER_SIZE) header_[index] = byte;
  }
  // Every byte goes through raw().
  uint16_t plainRoom(const QuilRxScan&) const { return 0; }
  uint8_t* plainAt(uint16_t) { return nullptr; }

  QuilRxScan scan_{};
  uint16_t length_ = 0;
  uint8_t header_[QUIL_FRAME_HEADER_SIZE] = {};
  uint8_t bytes_[kCapacity];
};

// Whether the event ended a run (a frame, good or not, but no overflow).
inline bool QUILSCAN_Ends(QuilScanEvent event) {
  return event >= QUILSCAN_EMPTY && event <= QUILSCAN_SHORT;
}

// Rebuilds a sendable frame from a decoded one (0xF0 through the last body
// byte, as a port's receive context holds it). Every byte after the 0xF0 goes
// through escaping, the header included. The complete flag is left alone.
uint8_t QUILPORT_Reframe(QuilTxFrame* frame, const uint8_t* decoded, uint16_t count);
