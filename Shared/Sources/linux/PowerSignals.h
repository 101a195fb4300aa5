// The device's power signals, taken by the programs that stop and resume
// with it: SIGRTMIN means powered, SIGRTMIN+1 powered down.
#pragma once

#include <signal.h>

// Fills the set with the two signals; false when it cannot be built.
bool buildPowerSignalSet(sigset_t* set);
// Installs the handler for both signals, no other signal blocked while it runs.
void installPowerSignalHandler(void (*handler)(int));
// Blocks the signals of the set in this thread for good and gives the mask
// that lets them through: handed to the socket manager's wait
// (CSocketManager::SetWaitSignalMask), it lets them in during the waits only.
void blockSignalsOutsideWaits(const sigset_t& signals, sigset_t* waitMask);
