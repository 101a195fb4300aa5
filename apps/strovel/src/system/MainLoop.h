// One pass of strovel's main loop: wait for input, serve the sockets, the due
// timers, the held bus frames and every machine's queue once.
#pragma once

class CSocketManager;
class StateMachineMgr;

// The longest a pass waits for input while every machine's queue is empty.
constexpr unsigned kLoopIdleWaitMs = 100;

// Runs one pass that first waits at most waitMs for input; returns the wait
// of the next pass: 0 while a machine still holds a message (one posted to a
// machine the pass had already visited), else kLoopIdleWaitMs.
unsigned STROVEL_LoopPass(CSocketManager& manager, StateMachineMgr& registry, unsigned waitMs);
