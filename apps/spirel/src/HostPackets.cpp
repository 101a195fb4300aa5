/*
 * Moves the host's packets to the module, either straight away or through a ring. While messages_
 * is in SPI_RX_IDLE, send writes at once; otherwise it passes the bytes to hold, and sendHeld
 * later empties the ring through writeByte. Both routes update state_, which records an
 * outstanding read request until linkQuiet or dropOverdueRead returns it to
 * SPI_TX_NOT_IN_PROGRESS.
 */
#include "HostPackets.h"

#include <cstdio>

#include "HexLines.h"
#include "LinkProtocol.h"
#include "dbstrm.h"

namespace {
// A packet of 63 bytes goes out in one write, one of 64 bytes in 64 writes.
constexpr int kByteWiseWrite = 64;  // packets this long go out one byte per write
}  // namespace

void HostPackets::logBytes(const uint8_t* data, int n) {
  char linePrefix[48];
  snprintf(linePrefix, sizeof linePrefix, "SpirelPort %d TX: ", device_.moduleIndex());
  writePacketLines(cstrmbc, linePrefix, data, n, 16, "0x%02x ");
}

int HostPackets::send(const uint8_t* bytes, int n) {
  if (!device_.isOpen()) return 0;
  // An empty packet counts as sent, and returning here keeps the look at bytes[0] below within the
  // data.
  if (n <= 0) return 1;
  if (messages_.state() != SPI_RX_IDLE) return hold(bytes, n);
  if (bytes[0] == kShortReadRequest || bytes[0] == kLongReadRequest) enterReadPending();
  const int index = device_.moduleIndex();
  if (state_ == SPI_TX_READ_PENDING) {
    cstrmbc << "SpirelPort::sendNBytes port " << index << ": spiTxState_ --> SPI_TX_READ_PENDING"
            << std::endl;
  }
  cstrmbc << "SpirelPort::sendNBytes port " << index << ", " << n << " bytes" << std::endl;
  logBytes(bytes, n);
  if (n < kByteWiseWrite) return device_.write(bytes, n) ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    if (!device_.write(bytes + i, 1)) return 0;
  }
  return 1;
}

int HostPackets::hold(const uint8_t* bytes, int n) {
  const int index = device_.moduleIndex();
  cstrmbc << "SpirelPort::sendNBytes port " << index << ", buffer " << n << " bytes" << std::endl;
  if (n > held_.room()) {
    cstrmbc << "SpirelPort " << index << ": tx buffer full, " << n << " bytes refused" << std::endl;
    return 0;
  }
  for (int i = 0; i < n; ++i) held_.push(bytes[i]);
  return 1;
}

void HostPackets::sendByte(uint8_t value) {
  if (!device_.isOpen()) return;
  char text[64];
  snprintf(text, sizeof text, "SpirelPort::sendByte port %d: byte 0x%02x", device_.moduleIndex(),
           value);
  cstrmbc << text << std::endl;
  writeByte(value);
}

// Only a byte that finds the state at SPI_TX_NOT_IN_PROGRESS is tested as the start of a request.
// It moves the state on, so a later 0x01 in the same run is taken as data.
void HostPackets::writeByte(uint8_t value) {
  if (state_ == SPI_TX_NOT_IN_PROGRESS) {
    if (value == kShortReadRequest) {
      enterReadPending();
    } else {
      state_ = SPI_TX_IN_PROGRESS;
    }
  }
  device_.write(&value, 1);
}

void HostPackets::sendHeld() {
  if (!holdsBytes() || messages_.state() != SPI_RX_IDLE) return;
  cstrmbc << "SpirelPort " << device_.moduleIndex() << ": BridgeCo tx buffered message"
          << std::endl;
  uint8_t pending[ByteRing::kCapacity];
  // The ring is emptied before the first write, and pending has the ring's full capacity, so
  // whatever was held fits.
  const int count = held_.takeAll(pending);
  // Logged as packets, not byte by byte, so that their secrets stay hidden.
  logBytes(pending, count);
  for (int i = 0; i < count; ++i) writeByte(pending[i]);
}

void HostPackets::enterReadPending() {
  // A further read while one is outstanding does not extend the wait.
  if (state_ != SPI_TX_READ_PENDING) readPendingSinceMs_ = device_.nowMs();
  state_ = SPI_TX_READ_PENDING;
}

void HostPackets::dropOverdueRead() {
  if (state_ != SPI_TX_READ_PENDING) return;
  const long long waited = device_.nowMs() - readPendingSinceMs_;
  // With a read sent at 1000 ms, a call at 5999 has waited 4999 and returns; a call at 6000 gives
  // up.
  if (waited < SPI_PORT_READ_ANSWER_MS) return;
  // An answer that never comes must not keep the module's own messages
  // waiting for the host's next read.
  cerror << "SpirelPort " << device_.moduleIndex() << ": no answer to a read request for " << waited
         << " ms, watching the request line again" << std::endl;
  state_ = SPI_TX_NOT_IN_PROGRESS;
}
