// The bus events busmerl sends, recorded in place of the bus sender: a test
// installs recordEvent with CONTROLLER_SetEventSender, clears gEvents and
// compares it afterwards.
#pragma once

#include <cstdint>
#include <vector>

struct SentEvent {
  uint16_t id, data1, data2;
  bool operator==(const SentEvent& o) const {
    return id == o.id && data1 == o.data1 && data2 == o.data2;
  }
};
using Events = std::vector<SentEvent>;

extern Events gEvents;
void recordEvent(uint16_t id, uint16_t data1, uint16_t data2);
