// The host's packets on their way to one module: written at once, or held
// back while a module message is under way and written byte by byte once
// it has ended; and whether a read request of the host awaits the module's
// answer, during which the port does not watch the module's request line.
#pragma once

#include <cstdint>

#include "ByteRing.h"
#include "ModuleDevice.h"
#include "ModuleMessages.h"

enum SpiTxState : uint8_t {
  SPI_TX_NOT_IN_PROGRESS = 0,
  SPI_TX_IN_PROGRESS = 1,
  SPI_TX_READ_PENDING = 2,
};

// How long the answer to a read request is waited for: as long as the
// answer to a request word.
constexpr long long SPI_PORT_READ_ANSWER_MS = 5000;

class HostPackets {
 public:
  HostPackets(ModuleDevice& device, const ModuleMessages& messages)
      : device_(device), messages_(messages) {}

  SpiTxState state() const { return state_; }
  bool readPending() const { return state_ == SPI_TX_READ_PENDING; }
  bool holdsBytes() const { return held_.count() > 0; }

  // 1 written or held back; 0 when the device is not open, the write
  // failed or the bytes do not fit beside those held back (each logged).
  int send(const uint8_t* bytes, int n);
  // Writes one byte, logged.
  void sendByte(uint8_t value);
  // Writes the bytes held back once no module message is under way.
  void sendHeld();
  // The module's message has ended, or a purge has: no read of the host
  // awaits its answer any more.
  void linkQuiet() { state_ = SPI_TX_NOT_IN_PROGRESS; }
  // Gives up waiting for a read answer that is overdue (logged).
  void dropOverdueRead();

 private:
  // Pending bytes are never overwritten: a packet that does not fit is
  // refused whole.
  int hold(const uint8_t* bytes, int n);
  // sendByte without its log line.
  void writeByte(uint8_t value);
  void enterReadPending();
  void logBytes(const uint8_t* data, int n);

  ModuleDevice& device_;
  const ModuleMessages& messages_;
  ByteRing held_;
  SpiTxState state_ = SPI_TX_NOT_IN_PROGRESS;
  // When the outstanding read was sent: the module's answer is waited for
  // at most SPI_PORT_READ_ANSWER_MS, then the request line is watched again.
  long long readPendingSinceMs_ = 0;
};
