// Printable names of event ids for the state-machine traces.
//
// Event ids share one signed 32-bit space split into groups by their upper
// 16 bits (taken with the sign): -1, -2 and -3 are the framework's start,
// enter and exit events, group 0 holds the bus events, groups 1 and 2 the
// proxy events, and any other group is served by an HsmEventGroup that a
// program registers at start-up.
#pragma once

#include <cstdint>
#include <string>

// Base of a registered range of events: a group name and a name per index.
class HsmEventGroup {
 public:
  HsmEventGroup() = default;
  virtual ~HsmEventGroup() = default;

  virtual const char* name() const;
  virtual std::string eventName(uint16_t index) const;
};

// Adds the group under its number; a number already taken keeps its first
// group. The registry does not own the group, which must live as long as the
// process.
void registerEventGroup(int group, HsmEventGroup* eventGroup);

// The name of any event id. Fixed names stay valid for ever; a name composed
// for a registered group stays valid until the next call.
const char* eventName(int event);
