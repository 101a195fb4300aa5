// One pass of strovel's main loop: wait for input, serve the sockets, the due
// timers, the held bus frames and every machine's queue, the last two again
// while a machine was posted a message after its turn (a bounded number of
// rounds).
#pragma once

class CSocketManager;
class StateMachineMgr;

// The longest a pass waits for input while every machine's queue is empty.
constexpr unsigned kLoopIdleWaitMs = 100;

// Runs one pass that first waits at most waitMs for input; returns the wait
// of the next pass: 0 while a machine still holds a message after the pass's
// last round, else kLoopIdleWaitMs.
unsigned STROVEL_LoopPass(CSocketManager& manager, StateMachineMgr& registry, unsigned waitMs);
