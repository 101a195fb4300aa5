// Bus events that busmerl reports to strovel.
#pragma once

#include <cstdint>

enum ControllerEventId : uint16_t {
  EVENT_AUDIO_SIGNAL_SENSED = 185,
  EVENT_ADDR_ASSIGN_COMPLETED = 339,
  EVENT_FACTORY_RESET = 501,
};

// Sends a bus event; note the order: data 1 = b, data 2 = a.
void CONTROLLER_SendEvent(uint16_t id, uint16_t a, uint16_t b);

// What actually sends the event record {id, data1, data2}. The program
// installs the bus sender at start-up; tests install a recorder. Without one
// the event is dropped.
using ControllerEventSender = void (*)(uint16_t id, uint16_t data1, uint16_t data2);
void CONTROLLER_SetEventSender(ControllerEventSender sender);
