/*
 * Turns polled readings of the button line into press and release events, acting only on a level
 * seen in two successive polls. Initialisation picks the starting state and sets a recurring
 * timer; each poll then moves gState by at most one step. A one-poll glitch returns to the earlier
 * state unreported.
 */
#include "FactoryButton.h"

#include "BoardGpio.h"
#include "ControllerEvent.h"
#include "Timer.h"

namespace {
enum ButtonState : uint8_t {
  BUTTON_RELEASED = 0,
  BUTTON_PRESS_SEEN = 1,   // pressed for one poll, not reported yet
  BUTTON_HELD = 2,         // press reported (or held at start-up)
  BUTTON_RELEASE_SEEN = 3, // released for one poll, not reported yet
};
uint8_t gState = BUTTON_RELEASED;

bool pressed() { return BOARDGPIO_Read(GPIO_FACTORY_BUTTON) != 0; }
}  // namespace

void CONTROLLER_FactoryButtonInit() {
  // Starting in BUTTON_HELD suppresses the press event that BUTTON_RELEASED would lead to after
  // two polls.
  gState = pressed() ? BUTTON_HELD : BUTTON_RELEASED;
  TIMER_ClearTimers(CONTROLLER_FactoryButtonPoll);
  TIMER_SetRecurringTimer(FACTORY_BUTTON_POLL_TICKS, CONTROLLER_FactoryButtonPoll, 0);
}

void CONTROLLER_FactoryButtonPoll(uint16_t) {
  bool down = pressed();
  switch (gState) {
    case BUTTON_RELEASED:
      if (down) gState = BUTTON_PRESS_SEEN;
      break;
    case BUTTON_PRESS_SEEN:
      if (down) {
        CONTROLLER_SendEvent(EVENT_FACTORY_RESET, 1, 0);
        gState = BUTTON_HELD;
      } else {
        gState = BUTTON_RELEASED;
      }
      break;
    case BUTTON_HELD:
      if (!down) gState = BUTTON_RELEASE_SEEN;
      break;
    case BUTTON_RELEASE_SEEN:
      if (down) {
        gState = BUTTON_HELD;
      } else {
        CONTROLLER_SendEvent(EVENT_FACTORY_RESET, 0, 0);
        gState = BUTTON_RELEASED;
      }
      break;
  }
}
