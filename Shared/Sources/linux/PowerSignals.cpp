/*
 * Turns two real-time signals into counts and replays them as power-down and power-up calls. The
 * handler only adds to process-wide counters; take gives the difference since the previous take,
 * and follow plays it out against the state the events report.
 */
#include "PowerSignals.h"

#include <atomic>

namespace {
// What the handler counts; lock-free, so a handler may touch them.
std::atomic<unsigned> downsCounted{0};
std::atomic<unsigned> upsCounted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the handler's counters must not lock");

void countPowerSignal(int signalNumber) {
  if (signalNumber == SIGRTMIN + 1) downsCounted.fetch_add(1);
  if (signalNumber == SIGRTMIN) upsCounted.fetch_add(1);
}
}  // namespace

bool buildPowerSignalSet(sigset_t* set) {
  return sigemptyset(set) == 0 && sigaddset(set, SIGRTMIN) == 0 &&
         sigaddset(set, SIGRTMIN + 1) == 0;
}

void installPowerSignalHandler(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGRTMIN, &action, nullptr);
  sigaction(SIGRTMIN + 1, &action, nullptr);
}

void blockSignalsOutsideWaits(const sigset_t& signals, sigset_t* waitMask) {
  sigprocmask(SIG_BLOCK, &signals, waitMask);
  // The old mask may already have blocked these signals, so each is removed from it explicitly.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&signals, signal) == 1) sigdelset(waitMask, signal);
  }
}

PowerSignalCount::PowerSignalCount() {
  // Starting from the current totals keeps signals counted before construction out of the first
  // take.
  taken_.downs = downsCounted.load();
  taken_.ups = upsCounted.load();
  struct sigaction action = {};
  action.sa_handler = countPowerSignal;
  // Nothing blocked while it runs: signals that wait together are all
  // delivered in the same wake-up, their handlers nested, and each is
  // counted with one atomic step.
  sigemptyset(&action.sa_mask);
  sigaction(SIGRTMIN, &action, nullptr);
  sigaction(SIGRTMIN + 1, &action, nullptr);
}

PowerSignalCount::Taken PowerSignalCount::take() {
  const unsigned downs = downsCounted.load();
  const unsigned ups = upsCounted.load();
  // Unsigned differences stay right when a counter wraps.
  Taken fresh;
  fresh.downs = downs - taken_.downs;
  fresh.ups = ups - taken_.ups;
  taken_.downs = downs;
  taken_.ups = ups;
  return fresh;
}

void PowerFollower::follow(PowerSignalCount::Taken taken) {
  for (;;) {
    // Powered with 2 downs and 1 up gives down, up, down; powered with only 1 up matches neither
    // branch, leaving it as a repeat.
    if (!events_.poweredDown() && taken.downs > 0) {
      --taken.downs;
      events_.powerDown();
    } else if (events_.poweredDown() && taken.ups > 0) {
      --taken.ups;
      events_.powerUp();
    } else {
      break;
    }
  }
  // Only one of these loops can run: the loop above ends with no downs while powered, or no ups
  // while powered down.
  for (; taken.downs > 0; --taken.downs) events_.powerSignalRepeated(SIGRTMIN + 1);
  for (; taken.ups > 0; --taken.ups) events_.powerSignalRepeated(SIGRTMIN);
}

void PowerFollower::followUntilPowered(const sigset_t& poweredDownMask) {
  for (;;) {
    const PowerSignalCount::Taken taken = count_.take();
    follow(taken);
    if (!events_.poweredDown()) return;
    // follow used up its own copy, so these counts still show whether the take was empty.
    // sigsuspend swaps the mask and waits in one step, so a pending signal is not slept through.
    if (taken.downs == 0 && taken.ups == 0) sigsuspend(&poweredDownMask);
  }
}
