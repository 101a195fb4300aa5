// A state machine that is never started: what others post to it stays in its
// queue for the test to read.
#pragma once

#include <string>
#include <vector>

#include "StateMachine.h"

class RecordingMachine : public StateMachine {
 public:
  explicit RecordingMachine(const std::string& name)
      : StateMachine(name, &RecordingMachine::topHandler, 0) {}

  std::vector<Msg> drain() {
    std::vector<Msg> messages;
    Msg msg;
    while (pop(msg)) messages.push_back(msg);
    return messages;
  }

 private:
  const Msg* topHandler(const Msg*) { return nullptr; }
};
