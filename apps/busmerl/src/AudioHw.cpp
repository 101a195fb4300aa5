/*
 * Keeps the wanted audio settings per chip in gState and turns them into register writes through
 * the two functions given to AUDIOHW_Init(), which has to run first. Volume, trim, tone, loudness
 * and balance meet in programLevel(), which recomputes the output level from the stored state
 * whenever one of them changes. Chip 0 also controls the amplifier line, and a linked chip follows
 * its source. Results are OR-ed together, so one failed write is reported without stopping the
 * writes after it.
 */
#include "AudioHw.h"

#include <algorithm>
#include <cstdlib>

#include "BoardGpio.h"
#include "I2c.h"
#include "QuilResult.h"

namespace {

// Settings as last requested, not as read from the chip: they are stored before the registers are
// written and stay stored when a write fails.
struct ChipState {
  uint8_t volume;
  uint8_t trim;
  uint8_t bass;
  uint8_t treble;
  uint8_t balance;
  bool loudness;
  bool mute;
  bool lineLevel;
};

struct AudioState {
  ChipState chips[AUDIOHW_CHIPS];
  bool ampOn;
  uint8_t source;  // chip 0's source
  uint8_t linkedChip;
};

AudioState gState;
AudioSelectFn gSelect = nullptr;
AudioWriteFn gWrite = nullptr;

void driveAmpLine(int on) { BOARDGPIO_Write(GPIO_AMPLIFIER_ENABLE, on); }
AudioAmpLineFn gAmpLine = driveAmpLine;

// Register numbers.
constexpr uint8_t REG_SOURCE = 0x00;
constexpr uint8_t REG_MUTE = 0x04;
constexpr uint8_t REG_LOUDNESS = 0x07;
constexpr uint8_t REG_TONE_CORRECTION = 0x08;
constexpr uint8_t REG_TREBLE = 0x09;
constexpr uint8_t REG_BASS = 0x0B;
constexpr uint8_t REG_CHANNEL_A = 0x0D;
constexpr uint8_t REG_CHANNEL_B = 0x0E;
constexpr uint8_t REG_LINE_LEVEL = 0x11;

// Both the level used for volume 0 and the code for any level above it; encodeLevel() passes it
// through unchanged.
constexpr int kSilent = 0x60;
// Clears bits 0x24 of the mute value: 0xFA becomes 0xDA and 0xFB becomes 0xDB.
constexpr uint8_t kLineLevelMuteMask = 0xDB;

const uint8_t kToneTable[21] = {0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
                                0x9E, 0x9D, 0x9C, 0x9B, 0x9A, 0x99, 0x98, 0x97, 0x96, 0x95};
// Source 0..5 to the chip's input selector.
const uint8_t kSourceTable[6] = {0, 4, 1, 5, 6, 2};

struct RegisterValue {
  uint8_t reg;
  uint8_t value;
};
const RegisterValue kChip0Defaults[] = {{0x05, 0x88}, {0x06, 0xFD}, {0x08, 0x40}, {0x0A, 0x4F},
                                        {0x0C, 0xDE}, {0x0F, 0x60}, {0x10, 0x60}};
// Ends with the unmuted value for REG_MUTE, after the other registers are set. These writes leave
// the chip's ChipState as it was.
const RegisterValue kLinkedDefaults[] = {{0x05, 0x88}, {0x07, 0x80}, {0x08, 0x40}, {0x0A, 0x4F},
                                         {0x0C, 0xDE}, {0x09, 0x0F}, {0x0B, 0x0F}, {0x0F, 0x00},
                                         {0x10, 0x00}, {0x04, 0xFB}};

// The write function takes no chip number, so the chip is selected anew before each write. A null
// gSelect skips that step.
uint8_t writeRegister(uint8_t chip, uint8_t reg, uint8_t value) {
  if (!gWrite) return QUIL_FAILED;
  if (gSelect) gSelect(chip);
  return gWrite(reg, value) == 0 ? QUIL_OK : QUIL_FAILED;
}

template <size_t N>
uint8_t writeAll(uint8_t chip, const RegisterValue (&values)[N]) {
  uint8_t result = 0;
  for (const RegisterValue& rv : values) result |= writeRegister(chip, rv.reg, rv.value);
  return result;
}

bool validChip(uint8_t chip) { return chip < AUDIOHW_CHIPS; }

// Volume steps get finer as volume rises: 4 per step up to 2, then 3 up to 10, 2 up to 15 and 1
// beyond. Trim 32 is neutral, so volume 20 gives 20 - 50 = -30, returned as 30. The 126 for
// anything below -79 stays silent even after the largest corrections: 126 - 14 - 10 + 17 = 119,
// above kSilent.
int attenuationOf(const ChipState& chip) {
  int v = chip.volume;
  int a;
  if (v <= 1)
    a = 4 * v - 77;
  else if (v <= 9)
    a = 3 * v - 75;
  else if (v <= 14)
    a = 2 * v - 65;
  else
    a = v - 50;
  a += chip.trim - 32;
  return a < -79 ? 126 : std::abs(a);
}

// The ranges join without a jump: 19 gives 4, 20 gives 4, 30 gives 14. The result never exceeds
// 14, so it fits below the 0xA0 it is combined with.
int loudnessCorrection(int a) {
  if (a < 6) return 0;
  if (a <= 19) return a / 3 - 2;
  if (a <= 30) return a - 16;
  return 14;
}

// Levels below 0x10 count the other way, 15 becoming 1 and 7 becoming 9. No result exceeds 0x60,
// which leaves the top bit free for the 0x80 callers add.
uint8_t encodeLevel(int x) {
  if (x >= 0x61) return kSilent;
  if (x < 0x10) return static_cast<uint8_t>(0x10 - x);
  return static_cast<uint8_t>(x);
}

// Programs the output level of a chip from its volume, trim, tone, loudness
// and balance.
uint8_t programLevel(uint8_t chip) {
  const ChipState& s = gState.chips[chip];
  uint8_t result = 0;
  int level = kSilent;
  // At volume 0 the loudness and tone correction registers are not written and keep their
  // contents.
  if (s.volume != 0) {
    int a = attenuationOf(s);
    int loudness = 0;
    if (s.loudness) {
      loudness = loudnessCorrection(a);
      result |= writeRegister(chip, REG_LOUDNESS, static_cast<uint8_t>(loudness | 0xA0));
    }
    int t = std::max(s.bass, s.treble);
    int tone = t > 10 ? t - 10 : 0;
    result |= writeRegister(chip, REG_TONE_CORRECTION, static_cast<uint8_t>(tone | 0xE0));
    // Volume 20, trim 32, loudness on, bass 12 and treble 10 give 30 - 14 - 2 + 17 = 31. With
    // balance 8, channel B then becomes 35 while A stays 31.
    level = a - loudness - tone + 17;
  }
  int channelA = level;
  int channelB = level;
  // Balance only attenuates one channel, by 2 per step away from 10, and never boosts the other.
  if (level != kSilent) {
    if (s.balance < 10) channelB += (10 - s.balance) * 2;
    if (s.balance > 10) channelA += (s.balance - 10) * 2;
  }
  if (s.lineLevel) result |= writeRegister(chip, REG_LINE_LEVEL, encodeLevel(level) | 0x80);
  result |= writeRegister(chip, REG_CHANNEL_A, encodeLevel(channelA) | 0x80);
  result |= writeRegister(chip, REG_CHANNEL_B, encodeLevel(channelB));
  return result;
}

// Volume, trim and balance only enter the output level.
uint8_t setLevelSetting(uint8_t chip, uint8_t ChipState::*setting, uint8_t value) {
  if (!validChip(chip)) return QUIL_FAILED;
  gState.chips[chip].*setting = value;
  return programLevel(chip);
}

// Bass and treble: the step's register value, then the output level, which
// corrects for the stronger of the two.
uint8_t setToneStep(uint8_t chip, uint8_t ChipState::*setting, uint8_t reg, uint8_t step) {
  if (!validChip(chip) || step >= sizeof kToneTable) return QUIL_FAILED;
  gState.chips[chip].*setting = step;
  // The two operands may run in either order; the step is already stored, so the level comes out
  // right both ways.
  return writeRegister(chip, reg, kToneTable[step]) | programLevel(chip);
}

// Chip 0 only: muting switches the amplifier off; unmuting switches it on
// unless the amplifier was turned off.
void amplifierLine(uint8_t chip, bool mute) {
  if (chip != 0) return;
  if (mute)
    gAmpLine(0);
  else if (gState.ampOn)
    gAmpLine(1);
}

uint8_t writeSource(uint8_t chip, uint8_t source) {
  // An unknown source writes nothing and returns 0, not QUIL_FAILED.
  if (source >= sizeof kSourceTable) return 0;
  return writeRegister(chip, REG_SOURCE, kSourceTable[source]);
}

void resetState() {
  // The 10s are the middle of bass, treble and balance, where no tone correction or channel offset
  // applies.
  for (ChipState& chip : gState.chips) chip = {0, 0, 10, 10, 10, false, true, false};
  gState.ampOn = true;
  gState.source = 0;
  gState.linkedChip = AUDIOHW_NO_CHIP;
}

}  // namespace

void AUDIOHW_SetAmpLineFn(AudioAmpLineFn fn) { gAmpLine = fn ? fn : driveAmpLine; }

uint8_t AUDIOHW_Init(AudioSelectFn selectFn, AudioWriteFn writeFn) {
  gSelect = selectFn;
  gWrite = writeFn;
  resetState();
  uint8_t result = writeAll(0, kChip0Defaults);
  // Muting comes before source and tone, so the amplifier line is already off while they are set
  // up.
  result |= AUDIOHW_SetMute(0, 1);
  result |= AUDIOHW_SetSource(0, 0);
  result |= AUDIOHW_SetBass(0, 10);
  result |= AUDIOHW_SetTreble(0, 10);
  result |= AUDIOHW_SetLoudness(0, 0);
  return result;
}

uint8_t AUDIOHW_SetVolume(uint8_t chip, uint8_t volume) {
  return setLevelSetting(chip, &ChipState::volume, volume);
}

uint8_t AUDIOHW_GetVolume(uint8_t chip, uint8_t* volume) {
  if (!validChip(chip) || !volume) return QUIL_FAILED;
  *volume = gState.chips[chip].volume;
  return 0;
}

uint8_t AUDIOHW_SetTrim(uint8_t chip, uint8_t trim) {
  return setLevelSetting(chip, &ChipState::trim, trim);
}

uint8_t AUDIOHW_SetBass(uint8_t chip, uint8_t bass) {
  return setToneStep(chip, &ChipState::bass, REG_BASS, bass);
}

uint8_t AUDIOHW_SetTreble(uint8_t chip, uint8_t treble) {
  return setToneStep(chip, &ChipState::treble, REG_TREBLE, treble);
}

uint8_t AUDIOHW_SetLoudness(uint8_t chip, int on) {
  if (!validChip(chip)) return QUIL_FAILED;
  gState.chips[chip].loudness = on != 0;
  // programLevel() writes this register only while loudness is on, so switching it off needs its
  // own write.
  uint8_t result = on ? 0 : writeRegister(chip, REG_LOUDNESS, 0x80);
  return result | programLevel(chip);
}

uint8_t AUDIOHW_SetBalance(uint8_t chip, uint8_t balance) {
  return setLevelSetting(chip, &ChipState::balance, balance);
}

uint8_t AUDIOHW_SetSource(uint8_t chip, uint8_t source) {
  if (!validChip(chip)) return QUIL_FAILED;
  // Remembered for AUDIOHW_Restore() and for a chip linked later.
  if (chip == 0) gState.source = source;
  uint8_t result = writeSource(chip, source);
  if (chip == 0 && gState.linkedChip != AUDIOHW_NO_CHIP)
    result |= writeSource(gState.linkedChip, source);
  return result;
}

uint8_t AUDIOHW_SetMute(uint8_t chip, int on) {
  if (!validChip(chip)) return QUIL_FAILED;
  ChipState& s = gState.chips[chip];
  s.mute = on != 0;
  uint8_t value = s.mute ? 0xFA : 0xFB;
  if (s.lineLevel) value &= kLineLevelMuteMask;
  uint8_t result = writeRegister(chip, REG_MUTE, value);
  amplifierLine(chip, s.mute);
  return result;
}

uint8_t AUDIOHW_Restore() {
  // A reference into gState: the setters below store back the values they are given, so the
  // settings survive the replay.
  const ChipState& s = gState.chips[0];
  uint8_t result = writeAll(0, kChip0Defaults);
  result |= AUDIOHW_SetSource(0, gState.source);
  result |= AUDIOHW_SetBass(0, s.bass);
  result |= AUDIOHW_SetTreble(0, s.treble);
  result |= AUDIOHW_SetLoudness(0, s.loudness);
  result |= programLevel(0);
  result |= AUDIOHW_SetLineLevelMode(0, s.lineLevel);
  if (gState.linkedChip != AUDIOHW_NO_CHIP) result |= writeAll(gState.linkedChip, kLinkedDefaults);
  return result;
}

uint8_t AUDIOHW_LinkChip(uint8_t chip, uint8_t flag) {
  if (!validChip(chip)) return QUIL_FAILED;
  uint8_t result = 0;
  // Only flag 0 makes the chip follow chip 0's source, replacing any earlier link; other flags
  // just write the defaults.
  if (flag == 0) {
    gState.linkedChip = chip;
    result |= writeSource(chip, gState.source);
  }
  return result | writeAll(chip, kLinkedDefaults);
}

uint8_t AUDIOHW_SetLineLevelMode(uint8_t chip, int on) {
  if (!validChip(chip)) return QUIL_FAILED;
  ChipState& s = gState.chips[chip];
  s.lineLevel = on != 0;
  // Line level mode is part of the mute register's value, so an unmuted chip gets that register
  // rewritten now; a muted one picks the mode up at the next AUDIOHW_SetMute().
  if (s.lineLevel && !s.mute) return AUDIOHW_SetMute(chip, 0);
  return 0;
}

uint8_t AUDIOHW_SetAmpState(uint8_t chip, int on) {
  if (!validChip(chip)) return QUIL_FAILED;
  // Stored first because amplifierLine() reads it, and kept so that a later unmute leaves a
  // switched-off amplifier off.
  if (chip == 0) gState.ampOn = on != 0;
  amplifierLine(chip, on == 0);
  return 0;
}

void AUDIOHW_SelectChip(uint8_t chip) {
  // The line goes low first, so selecting an odd chip always produces a rising edge. Only the
  // lowest bit of chip counts.
  BOARDGPIO_Write(GPIO_AUDIO_CHIP_SELECT, 0);
  if (chip & 1) BOARDGPIO_Write(GPIO_AUDIO_CHIP_SELECT, 1);
}

uint8_t AUDIOHW_I2cWrite(uint8_t reg, uint8_t value) {
  static const I2cDevice kAudioChip = {AUDIOHW_I2C_ADDRESS, 1};
  return I2C_WriteReg(kAudioChip, reg, &value, 1);
}
