// The entries busmerl installs in the engine's hook tables (controller,
// audio, system, input) and its hardware-operations table, and the install
// steps of the project set-up.
#pragma once

#include <cstdint>

#include "QuilHooks.h"

extern const QuilControllerHooks kControllerHooks;
extern const QuilAudioHooks kAudioHooks;
extern const QuilSystemHooks kSystemHooks;
extern const QuilInputHooks kInputHooks;
extern const QuilHwOps kAudioHwOps;

// Controller and audio tables, volume 0 on zone 0, address-assignment mark
// cleared.
void CONTROLLER_InstallControllerHooks();
// System table and the ports' start speeds.
void CONTROLLER_InstallSystemHooks();
// Input table; the shared sense line starts on input 2.
void INPUT_InstallHooks();

// Audio entries (zone, value); each prints its call on chwsim first.
uint8_t QVSHAREDCONTROLLER_SetAudioVolume(uint8_t zone, uint8_t value);
uint8_t QVSHAREDCONTROLLER_SetAudioTrim(uint8_t zone, uint8_t value);
uint8_t QVSHAREDCONTROLLER_SetAudioBass(uint8_t zone, uint8_t value);
uint8_t QVSHAREDCONTROLLER_SetAudioTreble(uint8_t zone, uint8_t value);
uint8_t QVSHAREDCONTROLLER_SetAudioBalance(uint8_t zone, uint8_t value);
uint8_t QVSHAREDCONTROLLER_SetAudioLoudness(uint8_t zone, uint8_t value);
uint8_t PROJQVCONTROLLER_SetAudioSourceMap(uint8_t zone, uint8_t value);
uint8_t PROJQVCONTROLLER_LedCommand(uint8_t zone, uint8_t value);
uint8_t QVSHAREDCONTROLLER_MuteCommand(uint8_t zone, uint8_t value);
uint8_t PROJQVCONTROLLER_SetOutputTrigger(uint8_t zone, uint8_t value);
uint8_t PROJQVCONTROLLER_SetAudioLineLevel(uint8_t zone, uint8_t value);
uint8_t QVSHAREDCONTROLLER_SetAmpState(uint8_t zone, uint8_t value);

// Controller entries.
uint8_t QVSHAREDCONTROLLER_GetControllerId(uint8_t* out);
uint8_t QVSHAREDCONTROLLER_SetStatusLine(uint8_t value);
