#include "HSM.h"

#include "dbstrm.h"

const Msg HSM::startMsg(Msg::START, 0, 0);
const Msg HSM::enterMsg(Msg::ENTER, 0, 0);
const Msg HSM::exitMsg(Msg::EXIT, 0, 0);

HSM::HSM(const std::string& name, HSMState::Handler topHandler, int instance)
    : name_(name), current(nullptr), next(nullptr), source(nullptr), top("top", nullptr, topHandler) {
  cproxy << "HSMStateMachine::HSMStateMachine(" << name_ << ")" << std::endl;
  if (instance != 0) name_ += std::to_string(instance);
}

HSM::~HSM() {}

void HSM::onStateChange(HSMState*) {}

void HSM::setState(HSMState* state) {
  current = state;
  next = nullptr;
  onStateChange(state);
}

void HSM::onStart() {
  chsm << name_ << "::onStart() ";
  setState(&top);
  top.handle(this, &enterMsg);
  initialDescent();
}

const Msg* HSM::dispatch(const Msg* msg) {
  const int event = msg->event;
  for (HSMState* s = current; s != nullptr;) {
    source = s;
    const bool traced = !s->isQuiet(event);
    if (traced) chsm << name_ << ":";
    msg = s->handle(this, msg);
    if (traced) chsm << std::endl;
    if (msg != nullptr) {
      s = s->super();
      continue;
    }
    if (next != nullptr) {
      // The handler has already left the states up to the common ancestor.
      enterDownTo(next);
      setState(next);
      initialDescent();
    }
    return nullptr;
  }
  return msg;
}

// Enters the states from below current down to target, outermost first.
void HSM::enterDownTo(HSMState* target) {
  if (target == current) return;
  HSMState* s = target;
  ASSERT(s);  // the target must be nested inside current
  enterDownTo(s->super());
  s->handle(this, &enterMsg);
  chsm << std::endl;
}

void HSM::initialDescent() {
  for (;;) {
    current->handle(this, &startMsg);
    if (next == nullptr) return;
    enterDownTo(next);
    setState(next);
    chsm << std::endl;
  }
}

int HSM::lcaLevels(HSMState* target) const {
  if (target == source) return 1;
  int count = 0;
  for (const HSMState* s = source; s != nullptr; s = s->super(), ++count) {
    for (const HSMState* t = target; t != nullptr; t = t->super()) {
      if (s == t) return count;
    }
  }
  return 0;
}

void HSM::exitToLca(int levels) {
  HSMState* s = current;
  while (s != source) {
    ASSERT(s);
    s->handle(this, &exitMsg);
    s = s->super();
  }
  for (int i = 0; i < levels; ++i) {
    ASSERT(s);
    s->handle(this, &exitMsg);
    s = s->super();
  }
  current = s;
}

std::ostream& operator<<(std::ostream& os, const HSM& machine) {
  std::string text = machine.name();
  if (text.size() < 12) text.append(12 - text.size(), ' ');
  if (machine.currentState() != nullptr) text += "\t(" + machine.currentState()->name() + ")";
  return os << text;
}
