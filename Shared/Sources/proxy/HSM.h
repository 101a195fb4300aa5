// Hierarchical state machine core: start-up into the initial state, dispatch
// of one message from the innermost state outwards, and transitions that
// leave states up to the common ancestor of source and target and enter
// states down to the target, followed by the target's own initial descent.
//
// Handlers consume a message by returning null and pass it to the parent by
// returning it. While handling the start event a handler picks the initial
// substate with STATE_START; while handling any other event it changes state
// with STATE_TRANSITION and then returns null. Entry and exit actions request
// no transition.
#pragma once

#include <ostream>
#include <string>

#include "FatalReport.h"
#include "HSMState.h"
#include "Msg.h"

class HSM {
 public:
  // States nest at most this deep below top. A deeper chain is a parent loop
  // or a start handler that keeps descending: dispatch, entry and the initial
  // descent stop the program there instead of looping or overrunning the
  // stack.
  static constexpr int kMaxNesting = 32;

  // A non-zero instance number is appended to the name (ui with 3 is ui3).
  HSM(const std::string& name, HSMState::Handler topHandler, int instance);
  template <class Machine>
  HSM(const std::string& name, const Msg* (Machine::*topHandler)(const Msg*), int instance)
      : HSM(name, static_cast<HSMState::Handler>(topHandler), instance) {}
  virtual ~HSM();

  HSM(const HSM&) = delete;
  HSM& operator=(const HSM&) = delete;

  // Called after every setState; the state-machine layer publishes the name.
  virtual void onStateChange(HSMState* state);

  // Enters top and descends through the start handlers.
  void onStart();
  // Runs one message through the machine: null when a state consumed it,
  // otherwise the message as the top state returned it.
  const Msg* dispatch(const Msg* msg);

  const std::string& name() const { return name_; }
  HSMState* currentState() const { return current; }

  // The framework's own messages: start, enter and exit, data 0.
  static const Msg startMsg;
  static const Msg enterMsg;
  static const Msg exitMsg;

 protected:
  void setState(HSMState* state);
  // The number of states above the handling state to leave for target. The
  // target must share an ancestor with the handling state (a state of this
  // machine); any other target stops the program.
  int lcaLevels(HSMState* target) const;
  // Leaves the substates below the handling state, then levels more states.
  void exitToLca(int levels);

  std::string name_;
  HSMState* current;  // innermost active state
  HSMState* next;     // pending transition target
  HSMState* source;   // state whose handler runs
  HSMState top;

 private:
  void enterDownTo(HSMState* target, int depth);
  void initialDescent();
};

// The name in 12 columns and, once started, a tab and "(state)".
std::ostream& operator<<(std::ostream& os, const HSM& machine);

// Inside a handler of the start event: the initial substate to enter.
#define STATE_START(target) \
  do {                      \
    ASSERT(next == 0);      \
    next = (target);        \
  } while (0)

// Inside a handler of any other event: leaves the states up to the common
// ancestor now and enters down to target once the handler has returned. A
// site always has the same source and target, so its exit count is worked
// out on its first use and kept.
#define STATE_TRANSITION(target)                                   \
  do {                                                             \
    ASSERT(next == 0);                                             \
    static int lcaLevelsCache_ = -1;                               \
    if (lcaLevelsCache_ < 0) lcaLevelsCache_ = lcaLevels(target);  \
    exitToLca(lcaLevelsCache_);                                    \
    next = (target);                                               \
  } while (0)
