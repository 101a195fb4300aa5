#include "ControllerHooks.h"

#include <cstdio>

#include "AddressAssign.h"
#include "AudioHw.h"
#include "BoardGpio.h"
#include "InputSense.h"
#include "PortTable.h"
#include "dbstrm.h"

namespace {

void print(const char* format, unsigned a, unsigned b) {
  char line[96];
  snprintf(line, sizeof line, format, a, b);
  chwsim << line;
}

// Controller entries without a function name of their own.
uint8_t acceptValue(uint8_t) { return 0; }
uint8_t assignPass(QuilHandler*, const uint8_t*) { return CONTROLLER_AddressAssignPass(); }
uint8_t driveOutput11(uint8_t value) {
  BOARDGPIO_Write(GPIO_CONTROLLER_OUT_11, value);
  return 0;
}
uint8_t driveOutput12(uint8_t value) {
  BOARDGPIO_Write(GPIO_CONTROLLER_OUT_12, value);
  return 0;
}
uint8_t assignPort(uint8_t port) { return CONTROLLER_AssignPortAddress(port); }
uint8_t acceptRowValue(uint8_t, uint8_t) { return 0; }

// The name text fills the object's 37-byte buffer; the port table has 5.
uint8_t portName(uint8_t port, uint8_t* out) { return PORT_GetName(port, out); }

// The hardware table hands busmerl's own chip-select and register-write
// functions through as opaque host functions.
uint8_t hwInit(QuilHwHostFn select, QuilHwHostFn write) {
  return AUDIOHW_Init(reinterpret_cast<AudioSelectFn>(select),
                      reinterpret_cast<AudioWriteFn>(write));
}
uint8_t hwRestore() { return AUDIOHW_Restore(); }
uint8_t hwLoudness(uint8_t zone, int on) { return AUDIOHW_SetLoudness(zone, on); }
uint8_t hwMute(uint8_t zone, int on) { return AUDIOHW_SetMute(zone, on); }
uint8_t hwLineLevel(uint8_t zone, int on) { return AUDIOHW_SetLineLevelMode(zone, on); }
uint8_t hwAmp(uint8_t zone, int on) { return AUDIOHW_SetAmpState(zone, on); }

}  // namespace

uint8_t QVSHAREDCONTROLLER_GetControllerId(uint8_t* out) {
  *out = 0;
  print("QVSHAREDCONTROLLER_GetControllerId() ==> %d);\n", 0, 0);
  return 0;
}

uint8_t QVSHAREDCONTROLLER_SetStatusLine(uint8_t value) {
  print("QVSHAREDCONTROLLER_SetStatusLine( %d );\n", value, 0);
  return 0;
}

uint8_t QVSHAREDCONTROLLER_SetAudioVolume(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_SetAudioVolume( %d, %d );\n", zone, value);
  return AUDIOHW_SetVolume(zone, value);
}

uint8_t QVSHAREDCONTROLLER_SetAudioTrim(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_SetAudioTrim( %d, %d );\n", zone, value);
  return AUDIOHW_SetTrim(zone, value);
}

uint8_t QVSHAREDCONTROLLER_SetAudioBass(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_SetAudioBass( %d, %d );\n", zone, value);
  return AUDIOHW_SetBass(zone, value);
}

uint8_t QVSHAREDCONTROLLER_SetAudioTreble(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_SetAudioTreble( %d, %d );\n", zone, value);
  return AUDIOHW_SetTreble(zone, value);
}

uint8_t QVSHAREDCONTROLLER_SetAudioBalance(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_SetAudioBalance( %d, %d );\n", zone, value);
  return AUDIOHW_SetBalance(zone, value);
}

uint8_t QVSHAREDCONTROLLER_SetAudioLoudness(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_SetAudioLoudness( %d, %d );\n", zone, value);
  return AUDIOHW_SetLoudness(zone, value);
}

uint8_t PROJQVCONTROLLER_SetAudioSourceMap(uint8_t zone, uint8_t value) {
  print("PROJQVCONTROLLER_SetAudioSourceMap( %d, %d );\n", zone, value);
  if (value > 7) return 255;
  // Sources 2 to 7 are one input of the board.
  if (value > 2) value = 2;
  return AUDIOHW_SetSource(zone, value);
}

uint8_t PROJQVCONTROLLER_LedCommand(uint8_t zone, uint8_t value) {
  print("PROJQVCONTROLLER_LedCommand( %d, %d );\n", zone, value);
  if (value > 4) return 255;
  BOARDGPIO_Write(GPIO_LED, value != 0);
  return 0;
}

uint8_t QVSHAREDCONTROLLER_MuteCommand(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_MuteCommand( %d, %d );\n", zone, value);
  return AUDIOHW_SetMute(zone, value);
}

uint8_t PROJQVCONTROLLER_SetOutputTrigger(uint8_t zone, uint8_t value) {
  print("PROJQVCONTROLLER_SetOutputTrigger( %d, %d );\n", zone, value);
  if (zone != 0) return 255;
  BOARDGPIO_Write(GPIO_OUTPUT_TRIGGER, value);
  return 0;
}

uint8_t PROJQVCONTROLLER_SetAudioLineLevel(uint8_t zone, uint8_t value) {
  print("rtnVal = PROJQVCONTROLLER_SetAudioLineLevel( %d, %d );\n", zone, value);
  if (zone != 0) return 255;
  BOARDGPIO_Write(GPIO_AUDIO_LINE_LEVEL, value);
  return 0;
}

uint8_t QVSHAREDCONTROLLER_SetAmpState(uint8_t zone, uint8_t value) {
  print("QVSHAREDCONTROLLER_SetAmpState( %d, %d );\n", zone, value);
  return AUDIOHW_SetAmpState(zone, value);
}

const QuilControllerHooks kControllerHooks = {
    QVSHAREDCONTROLLER_GetControllerId,
    nullptr,
    nullptr,
    assignPass,
    nullptr,
    nullptr,
    acceptValue,
    nullptr,
    QVSHAREDCONTROLLER_SetStatusLine,
    nullptr,
    nullptr,
    driveOutput11,
    driveOutput12,
    assignPort,
};

const QuilAudioHooks kAudioHooks = {{
    QVSHAREDCONTROLLER_SetAudioVolume,
    QVSHAREDCONTROLLER_SetAudioTrim,
    QVSHAREDCONTROLLER_SetAudioBass,
    QVSHAREDCONTROLLER_SetAudioTreble,
    QVSHAREDCONTROLLER_SetAudioBalance,
    QVSHAREDCONTROLLER_SetAudioLoudness,
    PROJQVCONTROLLER_SetAudioSourceMap,
    PROJQVCONTROLLER_LedCommand,
    QVSHAREDCONTROLLER_MuteCommand,
    nullptr,
    PROJQVCONTROLLER_SetOutputTrigger,
    nullptr,
    PROJQVCONTROLLER_SetAudioLineLevel,
    acceptRowValue,
    QVSHAREDCONTROLLER_SetAmpState,
}};

const QuilSystemHooks kSystemHooks = {
    PORT_GetBaudIndex, PORT_GetColumn1, PORT_GetWord, portName, PORT_GetColumn2,
    CONTROLLER_SetPortBaud, nullptr, nullptr, nullptr,
};

const QuilInputHooks kInputHooks = {
    INPUT_GetState, nullptr, INPUT_SetSensing, nullptr, nullptr, nullptr, nullptr, nullptr,
};

const QuilHwOps kAudioHwOps = {
    hwInit,           AUDIOHW_SetVolume, AUDIOHW_GetVolume, AUDIOHW_SetTrim, AUDIOHW_SetBass,
    AUDIOHW_SetTreble, hwLoudness,       AUDIOHW_SetBalance, AUDIOHW_SetSource, hwMute,
    hwRestore,        AUDIOHW_LinkChip,  hwLineLevel,       hwAmp,
};

void CONTROLLER_InstallControllerHooks() {
  QUILHOOK_SetControllerHooks(&kControllerHooks);
  QUILHOOK_SetAudioHooks(&kAudioHooks);
  AUDIOHW_SetVolume(0, 0);
  CONTROLLER_ClearAddressAssignBusy();
}

void CONTROLLER_InstallSystemHooks() {
  QUILHOOK_SetSystemHooks(&kSystemHooks);
  PORT_ResetBaudIndexes();
}

void INPUT_InstallHooks() {
  QUILHOOK_SetInputHooks(&kInputHooks);
  INPUT_SetSharedInput(2);
}
