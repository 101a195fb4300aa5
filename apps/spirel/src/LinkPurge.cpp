/*
 * Empties a module's link by asking for messages and throwing them away until the request line
 * drops or the attempts run out. begin sets the counters, advance works until it must wait for a
 * reply, and end turns the outcome into 1 or 0. runThrough drives these three in place, with a
 * delay at each wait.
 */
#include "LinkPurge.h"

#include <cstddef>
#include <vector>

#include "HexLines.h"
#include "LinkProtocol.h"
#include "dbstrm.h"

namespace {
constexpr int kPurgeAttempts = 100;  // counted down before each attempt: 99 attempts
// A purge discards one message per attempt; no module message is longer
// than the largest register packet, so a longer run is not a message and
// the purge stops reading it there.
constexpr size_t kPurgeMessageLimit = 81932;
}  // namespace

int LinkPurge::runThrough() {
  begin();
  Progress progress;
  while ((progress = advance()) == Progress::kReplyAwaited) SPI_PORT_DelayMs(kModuleReplyReadGapMs);
  return progress == Progress::kEnded ? end() : 0;
}

void LinkPurge::begin() {
  level_ = device_.requestLevel();
  counter_ = kPurgeAttempts;
  awaitingReply_ = false;
}

// Each call resumes where the last one stopped: awaitingReply_ tells whether a request word is
// out, and reads_ how often its reply was looked for.
LinkPurge::Progress LinkPurge::advance() {
  for (;;) {
    if (awaitingReply_) {
      const std::optional<uint8_t> byte = device_.readByte();
      if (!byte) return Progress::kDeviceLost;
      ++reads_;
      // The 5000th idle byte fails this test, so the attempt is given up with nothing to discard.
      if (*byte == SPI_IDLE_BYTE && reads_ < kModuleReplyReads) return Progress::kReplyAwaited;
      awaitingReply_ = false;
      if (*byte != SPI_IDLE_BYTE && !discardMessage(*byte)) return Progress::kDeviceLost;
      level_ = device_.requestLevel();
    }
    // A low line ends the purge before the counter is touched, leaving it above 0, which end reads
    // as success. With the line high, the counter goes from 100 to 1 over 99 attempts, and the
    // next check makes it 0.
    if (level_ != 1 || --counter_ <= 0) return Progress::kEnded;
    cstrmbc << "PURGING: " << std::endl;
    // The word's first byte is a short read request, so send also marks a read as pending; end
    // clears that through linkQuiet.
    packets_.send(spirelRequestWord, sizeof spirelRequestWord);
    awaitingReply_ = true;
    reads_ = 0;
  }
}

bool LinkPurge::discardMessage(uint8_t first) {
  std::vector<uint8_t> discarded;
  for (std::optional<uint8_t> byte = first;; byte = device_.readByte()) {
    if (!byte) return false;
    discarded.push_back(*byte);
    if (*byte == SPI_IDLE_BYTE) break;
    if (discarded.size() > kPurgeMessageLimit) {
      cstrmbc << "SpirelPort " << device_.moduleIndex() << ": purged " << kPurgeMessageLimit
              << " bytes without a terminator" << std::endl;
      break;
    }
  }
  writePacketLines(cstrmbc, "PURGING: ", discarded.data(), static_cast<int>(discarded.size()), 17,
                   "0x%02X ");
  return true;
}

int LinkPurge::end() {
  packets_.linkQuiet();
  if (counter_ > 0) {
    cstrmbc << "SpirelPort " << device_.moduleIndex() << ": Initialize BridgeCo : DONE"
            << std::endl;
    return 1;
  }
  cstrmbc << "SpirelPort " << device_.moduleIndex() << ": Initialize BridgeCo : TIMEOUT"
          << std::endl;
  return 0;
}
