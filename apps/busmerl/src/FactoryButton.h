// The factory-reset button (GPIO 92, 1 = pressed), polled every 10 ticks.
// A press reports event 501 FACTORY_RESET with data {0, 1}, the release with
// {0, 0}; a button already held at start-up reports only its release.
#pragma once

#include <cstdint>

constexpr uint16_t FACTORY_BUTTON_POLL_TICKS = 10;

void CONTROLLER_FactoryButtonInit();
// One poll of the button (the recurring timer calls it).
void CONTROLLER_FactoryButtonPoll(uint16_t unused = 0);
