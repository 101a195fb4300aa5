#include "PowerSignals.h"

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
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&signals, signal) == 1) sigdelset(waitMask, signal);
  }
}
