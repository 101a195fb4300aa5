#include "StateMachineMgr.h"

#include <iostream>

#include "FatalReport.h"
#include "StateMachineTimer.h"
#include "dbstrm.h"

StateMachineMgr& theStateMachineMgr() {
  // Never destroyed: machines may still post or look others up during exit.
  static StateMachineMgr* registry = new StateMachineMgr;
  return *registry;
}

StateMachineMgr::StateMachineMgr() {}

std::string StateMachineMgr::makeName(int a, int b, int c) {
  return std::to_string(a) + ":" + std::to_string(b) + ":" + std::to_string(c);
}

void StateMachineMgr::add(const std::string& name, StateMachine* machine) {
  cproxy << "StateMachineMgr::add(" << name << ")" << std::endl;
  if (machines_.count(name) != 0) {
    std::cerr << "StateMachineMgr::add(" << name << ") - state machine already exists"
              << std::endl;
    ASSERT(0);
  }
  machines_[name] = machine;
}

void StateMachineMgr::add(int a, int b, int c, StateMachine* machine) {
  add(makeName(a, b, c), machine);
}

void StateMachineMgr::add(StateMachine* machine) { add(machine->name(), machine); }

void StateMachineMgr::remove(const StateMachine* machine) {
  for (auto it = machines_.begin(); it != machines_.end();) {
    if (it->second == machine)
      it = machines_.erase(it);
    else
      ++it;
  }
}

void StateMachineMgr::clear() { machines_.clear(); }

StateMachine* StateMachineMgr::get(const std::string& name) {
  auto it = machines_.find(name);
  if (it != machines_.end()) return it->second;
  DEBUG_TO(cproxy) << "StateMachineMgr::get(" << name << ") - proxy unavailable" << std::endl;
  return &errStateMachine_;
}

StateMachine* StateMachineMgr::get(int a, int b, int c) { return get(makeName(a, b, c)); }

// A machine registered by a handler during the walk is met later in the same
// walk when its name sorts after the current one: map iterators stay valid
// across insertions.
void StateMachineMgr::processEvents() {
  Msg msg;
  for (auto it = machines_.begin(); it != machines_.end(); ++it) {
    StateMachine* machine = it->second;
    // A handler may hold its own machine: the rest of its queue then waits.
    while (!machine->isHeld() && machine->pop(msg)) machine->HSM::dispatch(&msg);
  }
}

bool StateMachineMgr::hasQueuedMessages() const {
  for (const auto& entry : machines_) {
    if (entry.second->hasQueued() && !entry.second->isHeld()) return true;
  }
  return false;
}

void StateMachineMgr::dump(std::ostream& os) const {
  os << "StateMachineDump:" << std::endl;
  for (const auto& entry : machines_) {
    std::string name = entry.first;
    if (name.size() < 11) name.append(11 - name.size(), ' ');
    os << name << " - " << *entry.second << std::endl;
  }
}

void PROXY_Reset() {
  theStateMachineMgr().clear();
  StateMachineTimer::stopAll();
}
