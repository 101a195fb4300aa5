/*
 * Keeps one replaceable sender function and forwards bus events to it synchronously.
 */
#include "ControllerEvent.h"

namespace {
ControllerEventSender gSender = nullptr;
}

void CONTROLLER_SetEventSender(ControllerEventSender sender) { gSender = sender; }

void CONTROLLER_SendEvent(uint16_t id, uint16_t a, uint16_t b) {
  if (gSender) gSender(id, b, a);
}
