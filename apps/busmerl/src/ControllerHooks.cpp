/*
 * Connects the engine's hook tables to the board's audio chips, GPIO lines, ports and sense
 * inputs. The audio setters write a trace line to chwsim, check or narrow the value where needed,
 * then call the AUDIOHW functions or drive a line, and their result goes back to the caller. The
 * tables are filled once during static initialisation, and the install functions hand the engine
 * pointers to them. kAudioHwOps is a separate path that leads straight to the AUDIOHW functions
 * without these traces.
 */
#include "ControllerHooks.h"

#include <cstdio>

#include "AddressAssign.h"
#include "AudioHw.h"
#include "BoardGpio.h"
#include "InputSense.h"
#include "PortTable.h"
#include "QuilResult.h"
#include "dbstrm.h"

namespace {

// Both values are passed whatever the format uses; printf formatting ignores surplus arguments, so
// callers with one value give 0 as the second. Text beyond 95 characters is cut.
void print(const char* format, unsigned a, unsigned b) {
  char line[96];
  snprintf(line, sizeof line, format, a, b);
  chwsim << line;
}

// The audio setters trace their call with the function's name, then hand the
// value to the audio hardware.
// (Switches such as mute take the value as an int.)
template <typename Value>
uint8_t traceAndApply(const char* name, uint8_t zone, uint8_t value,
                      uint8_t (*apply)(uint8_t zone, Value value)) {
  // Value is deduced from the function passed in, uint8_t for volume and int for mute, so one
  // helper serves both signatures. The name comes from the caller because __func__ in here would
  // name the helper itself. For example, volume 40 on zone 0 traces
  // "QVSHAREDCONTROLLER_SetAudioVolume( 0, 40 );" and returns what AUDIOHW_SetVolume(0, 40)
  // returns.
  char line[96];
  snprintf(line, sizeof line, "%s( %d, %d );\n", name, zone, value);
  chwsim << line;
  return apply(zone, value);
}

// Controller entries without a function name of their own.
uint8_t acceptValue(uint8_t) { return 0; }
// The handler and data are ignored: a request triggers one pass whatever it carries.
uint8_t assignPass(QuilHandler*, const uint8_t*) { return CONTROLLER_AddressAssignPass(); }
uint8_t driveFirstBoardOutput(uint8_t value) {
  // BOARDGPIO_Write reduces the value to a level, so 1 and 200 both drive the line high.
  BOARDGPIO_Write(GPIO_FIRST_BOARD_OUTPUT, value);
  return 0;
}
uint8_t driveSecondBoardOutput(uint8_t value) {
  BOARDGPIO_Write(GPIO_SECOND_BOARD_OUTPUT, value);
  return 0;
}
uint8_t assignPort(uint8_t port) { return CONTROLLER_AssignPortAddress(port); }
uint8_t acceptRowValue(uint8_t, uint8_t) { return 0; }

// The name text fills the object's 37-byte buffer; the port table has 5.
uint8_t portName(uint8_t port, uint8_t* out) { return PORT_GetName(port, out); }

}  // namespace

// The id reported through this entry is the fixed value 0; out must point to a writable byte.
uint8_t QVSHAREDCONTROLLER_GetControllerId(uint8_t* out) {
  *out = 0;
  print("QVSHAREDCONTROLLER_GetControllerId() ==> %d);\n", 0, 0);
  return 0;
}

// The value is traced and accepted, but neither stored nor sent to hardware.
uint8_t QVSHAREDCONTROLLER_SetStatusLine(uint8_t value) {
  print("QVSHAREDCONTROLLER_SetStatusLine( %d );\n", value, 0);
  return 0;
}

// The zone serves directly as the chip index, here and in the other setters that use
// traceAndApply. Zones 0 and 1 therefore reach a chip, and a higher one gets 255 from the AUDIOHW
// function after the trace is written.
uint8_t QVSHAREDCONTROLLER_SetAudioVolume(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetVolume);
}

uint8_t QVSHAREDCONTROLLER_SetAudioTrim(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetTrim);
}

uint8_t QVSHAREDCONTROLLER_SetAudioBass(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetBass);
}

uint8_t QVSHAREDCONTROLLER_SetAudioTreble(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetTreble);
}

uint8_t QVSHAREDCONTROLLER_SetAudioBalance(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetBalance);
}

uint8_t QVSHAREDCONTROLLER_SetAudioLoudness(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetLoudness);
}

uint8_t PROJQVCONTROLLER_SetAudioSourceMap(uint8_t zone, uint8_t value) {
  print("PROJQVCONTROLLER_SetAudioSourceMap( %d, %d );\n", zone, value);
  // Values above 7 are refused before the chip is touched. Of the rest, 0 and 1 pass unchanged and
  // 5 becomes 2; the trace above still shows the 5 that was asked for.
  if (value > 7) return QUIL_FAILED;
  // Sources 2 to 7 are one input of the board.
  if (value > 2) value = 2;
  return AUDIOHW_SetSource(zone, value);
}

uint8_t PROJQVCONTROLLER_LedCommand(uint8_t zone, uint8_t value) {
  print("PROJQVCONTROLLER_LedCommand( %d, %d );\n", zone, value);
  // Values 1 to 4 all light the LED and 0 turns it off. The zone is traced but does not affect the
  // result.
  if (value > 4) return QUIL_FAILED;
  BOARDGPIO_Write(GPIO_LED, value != 0);
  return 0;
}

uint8_t QVSHAREDCONTROLLER_MuteCommand(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetMute);
}

uint8_t PROJQVCONTROLLER_SetOutputTrigger(uint8_t zone, uint8_t value) {
  print("PROJQVCONTROLLER_SetOutputTrigger( %d, %d );\n", zone, value);
  // There is a single trigger line, so it answers for zone 0 and other zones fail without changing
  // it.
  if (zone != 0) return QUIL_FAILED;
  BOARDGPIO_Write(GPIO_OUTPUT_TRIGGER, value);
  return 0;
}

uint8_t PROJQVCONTROLLER_SetAudioLineLevel(uint8_t zone, uint8_t value) {
  print("rtnVal = PROJQVCONTROLLER_SetAudioLineLevel( %d, %d );\n", zone, value);
  // This entry drives a GPIO line; the chip's own line-level mode is set separately, through
  // setLineLevelMode in kAudioHwOps.
  if (zone != 0) return QUIL_FAILED;
  BOARDGPIO_Write(GPIO_AUDIO_LINE_LEVEL, value);
  return 0;
}

uint8_t QVSHAREDCONTROLLER_SetAmpState(uint8_t zone, uint8_t value) {
  return traceAndApply(__func__, zone, value, AUDIOHW_SetAmpState);
}

const QuilControllerHooks kControllerHooks = [] {
  // The braces start every entry as null, so a hook not assigned below stays null. The same holds
  // for the other tables.
  QuilControllerHooks hooks{};
  hooks.getControllerId = QVSHAREDCONTROLLER_GetControllerId;
  hooks.addressAssignPass = assignPass;
  // acceptValue reports success without doing anything, so a write to this setting is answered as
  // accepted.
  hooks.setControllerSetting = acceptValue;
  hooks.setStatusLine = QVSHAREDCONTROLLER_SetStatusLine;
  hooks.setFirstBoardOutput = driveFirstBoardOutput;
  hooks.setSecondBoardOutput = driveSecondBoardOutput;
  hooks.assignPortAddress = assignPort;
  return hooks;
}();

const QuilAudioHooks kAudioHooks = [] {
  QuilAudioHooks hooks{};
  hooks.setVolume = QVSHAREDCONTROLLER_SetAudioVolume;
  hooks.setTrim = QVSHAREDCONTROLLER_SetAudioTrim;
  hooks.setBass = QVSHAREDCONTROLLER_SetAudioBass;
  hooks.setTreble = QVSHAREDCONTROLLER_SetAudioTreble;
  hooks.setBalance = QVSHAREDCONTROLLER_SetAudioBalance;
  hooks.setLoudness = QVSHAREDCONTROLLER_SetAudioLoudness;
  hooks.setSourceMap = PROJQVCONTROLLER_SetAudioSourceMap;
  hooks.setLed = PROJQVCONTROLLER_LedCommand;
  hooks.setMute = QVSHAREDCONTROLLER_MuteCommand;
  hooks.setOutputTrigger = PROJQVCONTROLLER_SetOutputTrigger;
  hooks.setLineLevel = PROJQVCONTROLLER_SetAudioLineLevel;
  hooks.setColumn13 = acceptRowValue;
  hooks.setAmpState = QVSHAREDCONTROLLER_SetAmpState;
  return hooks;
}();

const QuilSystemHooks kSystemHooks = [] {
  QuilSystemHooks hooks{};
  hooks.getSpeedIndex = PORT_GetBaudIndex;
  hooks.getPortReadOnlyByte = PORT_GetReadOnlyByte;
  hooks.getPortWord = PORT_GetWord;
  hooks.getPortName = portName;
  hooks.getPortWritableByte = PORT_GetWritableByte;
  // Reads of a port's settings go to the port table directly, while a speed change goes through
  // CONTROLLER_SetPortBaud.
  hooks.setSpeedIndex = CONTROLLER_SetPortBaud;
  return hooks;
}();

const QuilInputHooks kInputHooks = [] {
  QuilInputHooks hooks{};
  hooks.getState = INPUT_GetState;
  hooks.setSensing = INPUT_SetSensing;
  return hooks;
}();

// CONTROLLER_InitSystem gives this table to QUILHW_Init along with the board's chip-select and
// register-write functions, which are the two arguments AUDIOHW_Init takes.
const QuilHwOps kAudioHwOps = [] {
  QuilHwOps ops{};
  ops.init = AUDIOHW_Init;
  ops.setVolume = AUDIOHW_SetVolume;
  ops.getVolume = AUDIOHW_GetVolume;
  ops.setTrim = AUDIOHW_SetTrim;
  ops.setBass = AUDIOHW_SetBass;
  ops.setTreble = AUDIOHW_SetTreble;
  ops.setLoudness = AUDIOHW_SetLoudness;
  ops.setBalance = AUDIOHW_SetBalance;
  ops.setSourceMap = AUDIOHW_SetSource;
  ops.mute = AUDIOHW_SetMute;
  ops.restore = AUDIOHW_Restore;
  ops.linkChips = AUDIOHW_LinkChip;
  ops.setLineLevelMode = AUDIOHW_SetLineLevelMode;
  ops.setAmpState = AUDIOHW_SetAmpState;
  return ops;
}();

void CONTROLLER_InstallControllerHooks() {
  // The tables have static lifetime, so these pointers stay valid while the program runs.
  QUILHOOK_SetControllerHooks(&kControllerHooks);
  QUILHOOK_SetAudioHooks(&kAudioHooks);
  // Called directly, not through the hook, so no trace is written. The result can be ignored
  // because the chip layer keeps the setting even if the write fails, and a later restore programs
  // it.
  AUDIOHW_SetVolume(0, 0);
  CONTROLLER_ClearAddressAssignBusy();
}

void CONTROLLER_InstallSystemHooks() {
  QUILHOOK_SetSystemHooks(&kSystemHooks);
  PORT_ResetBaudIndexes();
}

void INPUT_InstallHooks() {
  QUILHOOK_SetInputHooks(&kInputHooks);
  // Inputs 2 to 8 share one GPIO line, so one of them has to be chosen as the input it stands for.
  INPUT_SetSharedInput(2);
}
