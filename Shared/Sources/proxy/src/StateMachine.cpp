#include "StateMachine.h"

#include "dbstrm.h"

namespace {
// Highest index level a tree path can hold.
constexpr int kMaxIndex = 250;

bool inRange(int level) { return level >= 0 && level <= kMaxIndex; }
}  // namespace

StateMachine::StateMachine(const std::string& name, int a, int b, int c,
                           HSMState::Handler topHandler, int instance)
    : HSM(name, topHandler, instance), a_(a), b_(b), c_(c) {}

StateMachine::StateMachine(const std::string& name, HSMState::Handler topHandler, int instance)
    : StateMachine(name, -1, -1, -1, topHandler, instance) {}

StateMachine::~StateMachine() {
  if (published()) {
    // The nodes stay in the tree; only the state shows the machine is gone.
  }
}

void StateMachine::onStateChange(HSMState* state) {
  if (!published()) return;
  (void)state;
}

void StateMachine::init() {}

const Msg* StateMachine::dispatch(const Msg* msg) { return HSM::dispatch(msg); }

int StateMachine::status() { return 0; }

void StateMachine::start() {
  addHsmTblNodes();
  onStart();
}

std::string StateMachine::info() { return "Not implemented"; }

void StateMachine::post(const Msg& msg) {
  // The error machine never runs, so whatever is posted to it is dropped
  // instead of piling up.
  if (status() != 0) return;
  queue_.push_back(msg);
}

int StateMachine::pop(Msg& msg) {
  if (queue_.empty()) return 0;
  msg = std::move(queue_.front());
  queue_.pop_front();
  return 1;
}

void StateMachine::addHsmTblNodes() {
  if (!published()) return;
}

// A machine whose name comes from a bus address may carry bytes that no tree
// path can hold; it then runs unpublished.
bool StateMachine::published() const {
  if (a_ == -1) return false;
  if (inRange(a_) && inRange(b_) && inRange(c_)) return true;
  cproxy << "StateMachine::addHsmTblNodes: illegal index " << a_ << ":" << b_ << ":" << c_
         << std::endl;
  return false;
}
