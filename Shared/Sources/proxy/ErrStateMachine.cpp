/*
 * Overrides the StateMachine entry points so that init, start and dispatch end in noSuchMachine(),
 * which prints to standard error and does not return.
 */
#include "ErrStateMachine.h"

#include <cstdlib>
#include <iostream>

#include "FatalReport.h"

namespace {
[[noreturn]] void noSuchMachine() {
  std::cerr << "A StateMachine of this name does not exist" << std::endl;
  ASSERT(0);
  abort();  // not reached: the assertion above always fails
}
}  // namespace

ErrStateMachine::ErrStateMachine() : StateMachine("noName", -1, -1, -1, &ErrStateMachine::topHandler, 0) {}

void ErrStateMachine::init() { noSuchMachine(); }

const Msg* ErrStateMachine::dispatch(const Msg*) { noSuchMachine(); }

int ErrStateMachine::status() { return -1; }

void ErrStateMachine::start() { noSuchMachine(); }

// Handing the message back means this state consumes no event.
const Msg* ErrStateMachine::topHandler(const Msg* msg) { return msg; }
