/*
 * Keeps the receiving state of one module and the timing of an awaited reply. requestWordSent
 * starts the wait, and replyNotBegun either schedules the next read or times out. Once
 * messageBegins is called, bytes gather through store until take hands them over and returns the
 * state to idle.
 */
#include "ModuleMessages.h"

#include "LinkProtocol.h"
#include "dbstrm.h"

namespace {
constexpr long long kReplyWaitMs =
    static_cast<long long>(kModuleReplyReads) * kModuleReplyReadGapMs;
}  // namespace

void ModuleMessages::requestWordSent() {
  state_ = SPI_RX_MESSAGE_PENDING;
  cstrmbc << "SpirelPort " << device_.moduleIndex() << ": SPI_RX_MESSAGE_PENDING" << std::endl;
  replySinceMs_ = replyReadDueMs_ = device_.nowMs();
}

long long ModuleMessages::msUntilReplyRead() const {
  const long long left = replyReadDueMs_ - device_.nowMs();
  return left > 0 ? left : 0;
}

int ModuleMessages::replyNotBegun() {
  const long long now = device_.nowMs();
  // For a word sent at 2000 ms, an empty read at 6999 sets the next one for 7000; if that is empty
  // too, the wait ends there.
  if (now - replySinceMs_ >= kReplyWaitMs) {
    cstrmbc << "SpirelPort " << device_.moduleIndex() << ": MSG_TIMEOUT" << std::endl;
    state_ = SPI_RX_IDLE;
    return MSG_TIMEOUT;
  }
  replyReadDueMs_ = now + kModuleReplyReadGapMs;
  return SPI_RX_NO_MESSAGE;
}

void ModuleMessages::abandonReply() {
  if (!awaitingReply()) return;
  cstrmbc << "SpirelPort " << device_.moduleIndex() << ": reply abandoned" << std::endl;
  state_ = SPI_RX_IDLE;
}

void ModuleMessages::messageBegins() {
  state_ = SPI_RX_MESSAGE_IN_PROGRESS;
  cstrmbc << "SpirelPort " << device_.moduleIndex() << ": SPI_RX_MESSAGE_IN_PROGRESS" << std::endl;
}

int ModuleMessages::take(uint8_t* destination) {
  state_ = SPI_RX_IDLE;
  return ring_.takeAll(destination);
}
