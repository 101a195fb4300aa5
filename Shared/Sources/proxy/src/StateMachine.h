// A hierarchical state machine with a message queue: anyone may post it a
// message at any time on the main thread, and the registry dispatches the
// queued messages in order once per main-loop pass. A machine with an index
// (a, b, c) publishes its name, current state and info text in the variable
// tree under 6.6.4.0.a.b.c once it is started.
#pragma once

#include <deque>
#include <string>

#include "HSM.h"
#include "QVPath.h"

class StateMachine : public HSM {
 public:
  // Published at 6.6.4.0.a.b.c when a is not -1 and a, b and c are 0..250.
  StateMachine(const std::string& name, int a, int b, int c, HSMState::Handler topHandler,
               int instance);
  template <class Machine>
  StateMachine(const std::string& name, int a, int b, int c,
               const Msg* (Machine::*topHandler)(const Msg*), int instance)
      : StateMachine(name, a, b, c, static_cast<HSMState::Handler>(topHandler), instance) {}
  // Not published.
  StateMachine(const std::string& name, HSMState::Handler topHandler, int instance);
  template <class Machine>
  StateMachine(const std::string& name, const Msg* (Machine::*topHandler)(const Msg*),
               int instance)
      : StateMachine(name, static_cast<HSMState::Handler>(topHandler), instance) {}
  ~StateMachine() override;

  void onStateChange(HSMState* state) override;
  // Derived machines create their members here; some register themselves.
  virtual void init();
  virtual const Msg* dispatch(const Msg* msg);
  // 0 for a real machine.
  virtual int status();
  // Publishes the machine, then enters its initial state.
  virtual void start();
  virtual std::string info();

  // Queues a copy; callable from any handler, also of this machine.
  void post(const Msg& msg);
  // Moves the oldest queued message into msg and returns 1; 0 when empty.
  int pop(Msg& msg);
  bool hasQueued() const { return !queue_.empty(); }
  // A held machine keeps what is posted to it queued, in order, and the
  // registry passes it by until it is released: a machine that waits for a
  // while (a keypad between two parts of a page) lets every other machine go
  // on meanwhile and still handles its own messages after the wait.
  void hold() { held_ = true; }
  void release() { held_ = false; }
  bool isHeld() const { return held_; }

  // Creates the tree nodes of the publication (when the index allows it).
  void addHsmTblNodes();

  // The published info leaf: a read-only string whose value is the
  // machine's info text at the moment of each read.
  class QVInfo;

 private:
  // Applies the index rule; an out-of-range index is logged every time.
  bool published() const;
  // 6.6.4.0.a.b.c.1
  QVPath statePath() const;

  int a_;
  int b_;
  int c_;
  std::deque<Msg> queue_;
  bool held_ = false;
};
