// The process-wide registry of state machines by name. Once per main-loop
// pass it visits every machine in name order and dispatches that machine's
// queued messages until its queue is empty, so a message posted to a machine
// later in the order is handled in the same pass and one posted to an earlier
// machine in the next.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "ErrStateMachine.h"
#include "StateMachine.h"

class StateMachineMgr {
 public:
  StateMachineMgr();
  StateMachineMgr(const StateMachineMgr&) = delete;
  StateMachineMgr& operator=(const StateMachineMgr&) = delete;

  // The name of a keypad's machine: its bus address as "a:b:c".
  static std::string makeName(int a, int b, int c);

  // Registers a machine (not owned); a name registered twice stops the
  // program.
  void add(const std::string& name, StateMachine* machine);
  void add(int a, int b, int c, StateMachine* machine);
  void add(StateMachine* machine);
  // A machine that goes away takes its names out of the registry; later
  // look-ups of them find the error machine. Not to be called from a handler
  // while processEvents walks the registry.
  void remove(const StateMachine* machine);
  // Forgets every machine, as at start-up: a process that runs the program's
  // parts more than once (a test binary) starts each run afresh.
  void clear();

  // The registered machine, or the error machine (status -1) for an unknown
  // name.
  StateMachine* get(const std::string& name);
  StateMachine* get(int a, int b, int c);

  // Drains every machine's queue once, in name order; a held machine's
  // messages stay queued.
  void processEvents();
  // Whether a machine that is not held still has a message after a pass: one
  // posted to a machine earlier in the order, which the next pass takes.
  bool hasQueuedMessages() const;

  // "StateMachineDump:" and one line per machine in name order.
  void dump(std::ostream& os) const;

 private:
  std::map<std::string, StateMachine*> machines_;
  ErrStateMachine errStateMachine_;
};

// The registry, created on first use and never destroyed.
StateMachineMgr& theStateMachineMgr();

// The library's process-wide state back to start-up, for a process that runs
// the program's parts more than once (a test binary): the registry forgets
// every machine and every state machine timer is disarmed.
void PROXY_Reset();
