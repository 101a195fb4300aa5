// The module's messages on their way to the host: the reply to a request
// word, awaited without waiting, and the message itself, collected in a
// ring up to its terminator and taken out whole.
#pragma once

#include <cstdint>

#include "ByteRing.h"
#include "ModuleDevice.h"

enum SpiRxState : uint8_t {
  SPI_RX_IDLE = 0,
  SPI_RX_MESSAGE_PENDING = 1,
  SPI_RX_MESSAGE_IN_PROGRESS = 2,
};

// Results of SpirelPort::receive.
enum SpiReceiveResult : int {
  SPI_RX_NO_MESSAGE = 0,
  SPI_RX_MESSAGE_COMPLETE = 1,
  MSG_TIMEOUT = 2,
  SPI_RX_DEVICE_LOST = 3,  // the module's device failed or ended
};

class ModuleMessages {
 public:
  explicit ModuleMessages(const ModuleDevice& device) : device_(device) {}

  SpiRxState state() const { return state_; }

  // A request word has gone to the module: its reply is awaited, the first
  // read at once (a module often has its reply ready).
  void requestWordSent();
  // Whether the reply to a request word is awaited. Nothing waits for it:
  // the port reads the device once each time a read is due, every
  // kModuleReplyReadGapMs, and the loop comes back meanwhile.
  bool awaitingReply() const { return state_ == SPI_RX_MESSAGE_PENDING; }
  // Milliseconds until the awaited reply's next read is due; 0 when it is due.
  long long msUntilReplyRead() const;
  // The read of an awaited reply found nothing: MSG_TIMEOUT once the reply
  // is overdue, else SPI_RX_NO_MESSAGE with the next read due.
  int replyNotBegun();
  // Stops awaiting a reply (the board has been powered down).
  void abandonReply();

  // A message begins; its bytes follow, terminator included.
  void messageBegins();
  // Only while the ring is not full.
  void store(uint8_t byte) { ring_.push(byte); }
  bool ringFull() const { return ring_.full(); }
  int count() const { return ring_.count(); }
  // Copies the ring's bytes (at most ByteRing::kCapacity) to destination
  // and empties it: the count. The next message may begin.
  int take(uint8_t* destination);

 private:
  const ModuleDevice& device_;
  ByteRing ring_;
  SpiRxState state_ = SPI_RX_IDLE;
  // When the request word of the awaited reply was sent, and when the
  // reply's next read is due.
  long long replySinceMs_ = 0;
  long long replyReadDueMs_ = 0;
};
