// Signal sensing on the analogue inputs. Input 1 has its own sense line;
// inputs 2 to 8 share one, which senses the input last asked for. A level
// must hold for 5 polls (present) or 41 polls (absent) before it is reported
// to strovel as event 185 AUDIO_SIGNAL_SENSED.
#pragma once

#include <cstdint>

constexpr uint16_t INPUTSENSE_POLL_TICKS = 25;

// The state of an input: 1 when its line reads 0 (signal present), else 0;
// 255 for an input other than 1 to 8.
uint8_t INPUT_GetState(uint8_t input, uint8_t* out);
// 1 starts sensing the input, 0 stops it, other values do nothing. 0, or 255
// for an input other than 1 to 8.
uint8_t INPUT_SetSensing(uint8_t input, uint8_t on);
// Sets the input the shared sensor reports (2 at start-up).
void INPUT_SetSharedInput(uint8_t input);
// Stops both sensors.
void INPUTSENSE_Init();
// One poll of every active sensor; re-arms the poll timer while any is active.
void INPUTSENSE_Poll(uint16_t unused = 0);
