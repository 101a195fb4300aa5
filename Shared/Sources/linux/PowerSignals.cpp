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
