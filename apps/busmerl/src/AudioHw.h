// The board's audio processor chips: volume, trim, tone, loudness, balance,
// source, mute and line level, programmed by one-byte register writes. Chip 0
// is the zone's processor; chip 1 can be linked to follow chip 0's source.
#pragma once

#include <cstdint>

// Selects the chip that the next register write goes to.
using AudioSelectFn = void (*)(uint8_t chip);
// Writes one register of the selected chip; 0, or 255 on failure.
using AudioWriteFn = uint8_t (*)(uint8_t reg, uint8_t value);
// Drives the amplifier enable line (1 = on).
using AudioAmpLineFn = void (*)(int on);

constexpr uint8_t AUDIOHW_CHIPS = 2;
constexpr uint8_t AUDIOHW_NO_CHIP = 0xFF;
constexpr uint8_t AUDIOHW_I2C_ADDRESS = 0x44;

// Every operation returns 0, or 255 when a register write failed or the chip
// index is out of range (the new setting is kept either way, so a later
// restore programs it).
uint8_t AUDIOHW_Init(AudioSelectFn selectFn, AudioWriteFn writeFn);
uint8_t AUDIOHW_SetVolume(uint8_t chip, uint8_t volume);
uint8_t AUDIOHW_GetVolume(uint8_t chip, uint8_t* volume);
uint8_t AUDIOHW_SetTrim(uint8_t chip, uint8_t trim);
uint8_t AUDIOHW_SetBass(uint8_t chip, uint8_t bass);
uint8_t AUDIOHW_SetTreble(uint8_t chip, uint8_t treble);
uint8_t AUDIOHW_SetLoudness(uint8_t chip, int on);
uint8_t AUDIOHW_SetBalance(uint8_t chip, uint8_t balance);
uint8_t AUDIOHW_SetSource(uint8_t chip, uint8_t source);
uint8_t AUDIOHW_SetMute(uint8_t chip, int on);
uint8_t AUDIOHW_Restore();
uint8_t AUDIOHW_LinkChip(uint8_t chip, uint8_t flag);
uint8_t AUDIOHW_SetLineLevelMode(uint8_t chip, int on);
uint8_t AUDIOHW_SetAmpState(uint8_t chip, int on);

// The amplifier line defaults to GPIO 84; tests record it instead.
void AUDIOHW_SetAmpLineFn(AudioAmpLineFn fn);

// The board's implementations of the two functions AUDIOHW_Init takes: the
// chip-select line (GPIO 97) and a register write to the chip at 0x44 on the
// I2C bus prepared by I2C_Init.
void AUDIOHW_SelectChip(uint8_t chip);
uint8_t AUDIOHW_I2cWrite(uint8_t reg, uint8_t value);
