// The placeholder the registry hands out for a name that is not registered.
// Its status is -1; starting, initialising or dispatching it is a programming
// error that stops the program, and whatever is posted to it is dropped.
#pragma once

#include "StateMachine.h"

class ErrStateMachine : public StateMachine {
 public:
  ErrStateMachine();

  void init() override;
  const Msg* dispatch(const Msg* msg) override;
  int status() override;
  void start() override;

 private:
  const Msg* topHandler(const Msg* msg);
};
