#include "HSMState.h"

#include <algorithm>

#include "HSM.h"
#include "HsmEventGroup.h"
#include "dbstrm.h"

HSMState::HSMState(const std::string& name, HSMState* super, Handler handler)
    : name_(name), super_(super), handler_(handler) {
  cproxy << "HSMState::HSMState(" << name_ << ")" << std::endl;
}

const Msg* HSMState::handle(HSM* machine, const Msg* msg) const {
  // The trace names the event in text: made only while chsm is on.
  if (DebugStreamOn(chsm) && !isQuiet(msg->event)) trace(msg);
  return (machine->*handler_)(msg);
}

// No line end: the handler's own output follows on the same line.
void HSMState::trace(const Msg* msg) const {
  chsm << name_ << "(" << eventName(msg->event) << ", " << static_cast<unsigned>(msg->d1) << ", "
       << static_cast<unsigned>(msg->d2);
  if (!msg->sData.empty()) chsm << ", '" << msg->sData << "'";
  for (const auto& param : msg->params) chsm << " [" << param.first << "=" << param.second << "]";
  chsm << ") ";
}

bool HSMState::isQuiet(int event) const {
  return std::find(quiet_.begin(), quiet_.end(), event) != quiet_.end();
}

void HSMState::setQuiet(int event, bool quiet) {
  auto it = std::find(quiet_.begin(), quiet_.end(), event);
  if (quiet && it == quiet_.end()) quiet_.push_back(event);
  if (!quiet && it != quiet_.end()) quiet_.erase(it);
}
