// One state of a hierarchical state machine: a name, a parent and a handler.
#pragma once

#include <string>
#include <vector>

#include "Msg.h"

class HSM;

class HSMState {
 public:
  // A member function of the machine class. It returns null when the state
  // consumed the message, otherwise the message to hand to the parent.
  typedef const Msg* (HSM::*Handler)(const Msg*);

  HSMState(const std::string& name, HSMState* super, Handler handler);
  // Takes a handler of any machine class derived from HSM.
  template <class Machine>
  HSMState(const std::string& name, HSMState* super, const Msg* (Machine::*handler)(const Msg*))
      : HSMState(name, super, static_cast<Handler>(handler)) {}

  HSMState(const HSMState&) = delete;
  HSMState& operator=(const HSMState&) = delete;

  // Traces the call on chsm unless the event is quiet here, then runs the
  // handler on the machine.
  const Msg* handle(HSM* machine, const Msg* msg) const;

  bool isQuiet(int event) const;
  bool isQuiet(const Msg* msg) const { return isQuiet(msg->event); }
  void setQuiet(int event, bool quiet);

  const std::string& name() const { return name_; }
  HSMState* super() const { return super_; }

 private:
  void trace(const Msg* msg) const;

  std::string name_;
  HSMState* super_;
  Handler handler_;
  std::vector<int> quiet_;
};
