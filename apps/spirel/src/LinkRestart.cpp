/*
 * Brings a module's link up again as a small state machine driven by the clock. begin makes the
 * first attempt, and step continues once stepDueMs_ is reached, alternating between purgeStep and
 * nextAttempt. The restart finishes in nextAttempt with the init word or a timeout, or in
 * purgeStep when the device is lost.
 */
#include "LinkRestart.h"

#include "LinkProtocol.h"
#include "dbstrm.h"

namespace {
constexpr int kRestartAttempts = 50;  // counted down before each attempt: 49 attempts
constexpr int kRestartPauseMs = 2000;
}  // namespace

int LinkRestart::begin() {
  cstrmbc << "restartBridgeCo " << device_.moduleIndex() << std::endl;
  counter_ = kRestartAttempts;
  return nextAttempt();
}

int LinkRestart::nextAttempt() {
  // The counter falls only while the line is high, so a low line leaves it above 0 and the restart
  // completes. From 50, the 50th check with a high line reaches 0 and times out.
  if (device_.requestLevel() == 1 && --counter_ > 0) {
    purge_.begin();
    step_ = kPurging;
    return purgeStep();
  }
  step_ = kNotRestarting;
  if (counter_ > 0) {
    packets_.send(spirelInitWord, sizeof spirelInitWord);
    cstrmbc << "restartBridgeCo " << device_.moduleIndex() << ": complete" << std::endl;
    return SPI_RESTART_COMPLETE;
  }
  cstrmbc << "restartBridgeCo " << device_.moduleIndex() << ": TIMEOUT" << std::endl;
  return SPI_RESTART_TIMED_OUT;
}

int LinkRestart::purgeStep() {
  switch (purge_.advance()) {
    case LinkPurge::Progress::kReplyAwaited:
      stepDueMs_ = device_.nowMs() + kModuleReplyReadGapMs;
      return SPI_RESTART_UNDER_WAY;
    case LinkPurge::Progress::kDeviceLost: step_ = kNotRestarting; return SPI_RESTART_DEVICE_LOST;
    case LinkPurge::Progress::kEnded: break;
  }
  // The purge's own result is not used: nextAttempt reads the line afresh after the pause and
  // decides from that.
  purge_.end();
  step_ = kPausing;
  stepDueMs_ = device_.nowMs() + kRestartPauseMs;
  return SPI_RESTART_UNDER_WAY;
}

int LinkRestart::step() {
  if (msUntilStep() > 0) return SPI_RESTART_UNDER_WAY;
  return step_ == kPurging ? purgeStep() : nextAttempt();
}

long long LinkRestart::msUntilStep() const {
  const long long left = stepDueMs_ - device_.nowMs();
  return left > 0 ? left : 0;
}

void LinkRestart::abandon() {
  if (!underWay()) return;
  cstrmbc << "restartBridgeCo " << device_.moduleIndex() << ": abandoned" << std::endl;
  step_ = kNotRestarting;
  // A request word may wait for its reply: the purge ends here, and the
  // request line is watched again as after any purge.
  purge_.abandon();
  packets_.linkQuiet();
}
