/*
 * Runs a hierarchical state machine on three shared pointers: current, next and source. dispatch()
 * offers a message to current and then to its ancestors; a handler that changes state leaves
 * states through exitToLca() and stores the target in next, after which dispatch() enters the
 * target and follows the start handlers. onStart() must come first, because current is null until
 * then.
 */
#include "HSM.h"

#include "dbstrm.h"

const Msg HSM::startMsg(Msg::START, 0, 0);
const Msg HSM::enterMsg(Msg::ENTER, 0, 0);
const Msg HSM::exitMsg(Msg::EXIT, 0, 0);

HSM::HSM(const std::string& name, HSMState::Handler topHandler, int instance)
    : name_(name),
      current(nullptr),
      next(nullptr),
      source(nullptr),
      top("top", nullptr, topHandler) {
  DEBUG_TO(cproxy) << "HSMStateMachine::HSMStateMachine(" << name_ << ")" << std::endl;
  if (instance != 0) name_ += std::to_string(instance);
}

HSM::~HSM() {}

void HSM::onStateChange(HSMState*) {}

void HSM::setState(HSMState* state) {
  current = state;
  // The transition macros assert that next is null, so it has to be cleared before a handler may
  // request another transition.
  next = nullptr;
  onStateChange(state);
}

void HSM::onStart() {
  DEBUG_TO(chsm) << name_ << "::onStart() ";
  setState(&top);
  top.handle(this, &enterMsg);
  initialDescent();
}

const Msg* HSM::dispatch(const Msg* msg) {
  const int event = msg->event;
  int levels = 0;
  for (HSMState* s = current; s != nullptr; ++levels) {
    ASSERT(levels <= kMaxNesting);
    // lcaLevels() and exitToLca() measure from the handling state, which may be an ancestor of
    // current.
    source = s;
    const bool traced = !s->isQuiet(event);
    if (traced) DEBUG_TO(chsm) << name_ << ":";
    msg = s->handle(this, msg);
    if (traced) DEBUG_TO(chsm) << std::endl;
    if (msg != nullptr) {
      s = s->super();
      continue;
    }
    if (next != nullptr) {
      // The handler has already left the states up to the common ancestor.
      enterDownTo(next, 0);
      setState(next);
      initialDescent();
    }
    return nullptr;
  }
  // Reached when top also passed the message on, or when no state is active yet.
  return msg;
}

// Enters the states from below current down to target, outermost first.
void HSM::enterDownTo(HSMState* target, int depth) {
  if (target == current) return;
  HSMState* s = target;
  ASSERT(s);  // the target must be nested inside current
  ASSERT(depth <= kMaxNesting);
  enterDownTo(s->super(), depth + 1);
  s->handle(this, &enterMsg);
  DEBUG_TO(chsm) << std::endl;
}

void HSM::initialDescent() {
  for (int depth = 0;; ++depth) {
    ASSERT(depth <= kMaxNesting);
    current->handle(this, &startMsg);
    if (next == nullptr) return;
    enterDownTo(next, 0);
    setState(next);
    DEBUG_TO(chsm) << std::endl;
  }
}

namespace {
// Whether state is target or one of target's ancestors.
bool isAncestorOrSelf(const HSMState* state, const HSMState* target) {
  int depth = 0;
  for (const HSMState* t = target; t != nullptr; t = t->super(), ++depth) {
    ASSERT(depth <= HSM::kMaxNesting);
    if (t == state) return true;
  }
  return false;
}
}  // namespace

int HSM::lcaLevels(HSMState* target) const {
  // A transition to itself leaves the state once and enters it again. Otherwise the count is 0 for
  // a target nested in source and 1 for a sibling.
  if (target == source) return 1;
  int levels = 0;
  const HSMState* common = source;
  while (common != nullptr && !isAncestorOrSelf(common, target)) {
    common = common->super();
    ++levels;
    ASSERT(levels <= kMaxNesting);
  }
  ASSERT(common);  // the target is a state of this machine
  return levels;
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
  // Assigned directly rather than through setState(), so onStateChange() is not called for the
  // ancestor; enterDownTo() later stops its climb at this state.
  current = s;
}

std::ostream& operator<<(std::ostream& os, const HSM& machine) {
  std::string text = machine.name();
  if (text.size() < 12) text.append(12 - text.size(), ' ');
  if (machine.currentState() != nullptr) text += "\t(" + machine.currentState()->name() + ")";
  return os << text;
}
