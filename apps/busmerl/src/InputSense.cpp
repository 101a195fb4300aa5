/*
 * Debounces two active-low sense lines into signal events, with one small state machine per line.
 * INPUT_SetSensing starts a sensor from the level it reads, arms the timer and polls once;
 * INPUTSENSE_Poll then steps the active sensors and re-arms the timer until both are off. Events
 * from the second line carry the number in gSharedInput, so that value must be right before a
 * report is made.
 */
#include "InputSense.h"

#include "BoardGpio.h"
#include "ControllerEvent.h"
#include "QuilResult.h"
#include "Timer.h"

namespace {

enum SensorState : uint8_t {
  SENSOR_IDLE = 0,
  SENSOR_ABSENT_UNCONFIRMED = 1,
  SENSOR_PRESENT_UNCONFIRMED = 2,
  SENSOR_REPORTED_PRESENT = 3,
  SENSOR_REPORTED_ABSENT = 4,
};

// Polls in a row before a level is reported.
constexpr uint8_t kPresentPolls = 5;
// Must stay within the 8-bit count in Sensor, which is compared after being incremented.
constexpr uint8_t kAbsentPolls = 41;

struct Sensor {
  int line;
  uint8_t mode;  // 0 off, 1 started absent, 2 started present
  uint8_t state;
  uint8_t count;
};

Sensor gSensors[2] = {{GPIO_SENSE_INPUT_1, 0, SENSOR_IDLE, 0},
                      {GPIO_SENSE_INPUTS_2_TO_8, 0, SENSOR_IDLE, 0}};
uint8_t gSharedInput = 2;

bool validInput(uint8_t input) { return input >= 1 && input <= 8; }
Sensor& sensorOf(uint8_t input) { return gSensors[input == 1 ? 0 : 1]; }
// Identifies the sensor by its address, so callers must pass an element of gSensors, not a copy.
uint8_t inputOf(const Sensor& sensor) { return &sensor == &gSensors[0] ? 1 : gSharedInput; }
bool signalPresent(const Sensor& sensor) { return BOARDGPIO_Read(sensor.line) == 0; }

void report(Sensor& sensor, SensorState state, uint16_t present) {
  sensor.state = state;
  sensor.count = 0;
  CONTROLLER_SendEvent(EVENT_AUDIO_SIGNAL_SENSED, inputOf(sensor), present);
}

// Counts polls of the level that would change the reported state; a poll of
// the other level breaks the run.
void step(Sensor& sensor, bool present) {
  // The unconfirmed states mean nothing has been reported since sensing began. A level change
  // there switches sides and restarts the count, while the reported states wait only for the
  // opposite level.
  switch (sensor.state) {
    case SENSOR_ABSENT_UNCONFIRMED:
      if (present) {
        sensor.state = SENSOR_PRESENT_UNCONFIRMED;
        sensor.count = 0;
      } else if (++sensor.count >= kAbsentPolls) {
        report(sensor, SENSOR_REPORTED_ABSENT, 0);
      }
      break;
    case SENSOR_PRESENT_UNCONFIRMED:
      if (!present) {
        sensor.state = SENSOR_ABSENT_UNCONFIRMED;
        sensor.count = 0;
      } else if (++sensor.count >= kPresentPolls) {
        report(sensor, SENSOR_REPORTED_PRESENT, 1);
      }
      break;
    case SENSOR_REPORTED_PRESENT:
      if (present)
        sensor.count = 0;
      else if (++sensor.count >= kAbsentPolls)
        report(sensor, SENSOR_REPORTED_ABSENT, 0);
      break;
    case SENSOR_REPORTED_ABSENT:
      if (!present)
        sensor.count = 0;
      else if (++sensor.count >= kPresentPolls)
        report(sensor, SENSOR_REPORTED_PRESENT, 1);
      break;
    default:
      break;
  }
}

bool anyActive() { return gSensors[0].mode != 0 || gSensors[1].mode != 0; }

void pollTimer(uint16_t arg) { INPUTSENSE_Poll(arg); }

}  // namespace

uint8_t INPUT_GetState(uint8_t input, uint8_t* out) {
  if (!validInput(input) || !out) return QUIL_FAILED;
  *out = signalPresent(sensorOf(input)) ? 1 : 0;
  return 0;
}

uint8_t INPUT_SetSensing(uint8_t input, uint8_t on) {
  if (!validInput(input)) return QUIL_FAILED;
  Sensor& sensor = sensorOf(input);
  if (on == 1) {
    // Inputs 2 to 8 use the same Sensor: enabling 5 after 3 restarts its count and labels later
    // events 5.
    if (input != 1) gSharedInput = input;
    bool present = signalPresent(sensor);
    sensor.mode = present ? 2 : 1;
    sensor.state = present ? SENSOR_PRESENT_UNCONFIRMED : SENSOR_ABSENT_UNCONFIRMED;
    sensor.count = 0;
    TIMER_RestartTimer(INPUTSENSE_POLL_TICKS, pollTimer, 0);
    // This poll already counts as the first. A signal that stays present is thus reported on the
    // fourth timer poll after it, about 4 x 25 = 100 ticks later.
    INPUTSENSE_Poll();
  } else if (on == 0) {
    sensor.mode = 0;
    sensor.state = SENSOR_IDLE;
    sensor.count = 0;
  }
  return 0;
}

void INPUT_SetSharedInput(uint8_t input) { gSharedInput = input; }

// The shared input number is kept, since only sensing is stopped.
void INPUTSENSE_Init() {
  for (Sensor& sensor : gSensors) {
    sensor.mode = 0;
    sensor.state = SENSOR_IDLE;
    sensor.count = 0;
  }
  TIMER_ClearTimers(pollTimer);
}

void INPUTSENSE_Poll(uint16_t) {
  for (Sensor& sensor : gSensors)
    if (sensor.mode != 0) step(sensor, signalPresent(sensor));
  if (anyActive()) TIMER_RestartTimer(INPUTSENSE_POLL_TICKS, pollTimer, 0);
}
