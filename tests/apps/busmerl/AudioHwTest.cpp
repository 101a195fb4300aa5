/*
 * Drives the AUDIOHW functions with recording callbacks in place of the hardware and compares the
 * exact sequence of register writes and amplifier changes. The callbacks feed one shared log, so
 * the order between the two outputs is checked as well as the values. The fixture initialises the
 * driver before each test, and writesOf cuts out what one operation adds. Settings persist between
 * calls, so expected values build on those made earlier in the same test.
 */
#include "AudioHw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records every register write as "c<chip> <reg>=<value>" and every change of
// the amplifier line as "amp <v>", in the order they happen.
std::vector<std::string> gLog;
// A write names no chip, so recordWrite takes the number from the last select; a write before any
// select would show as "c255".
uint8_t gSelected = 0xFF;
// What recordWrite returns: 0 for success, 255 to play a write that fails.
uint8_t gWriteResult = 0;

void recordSelect(uint8_t chip) { gSelected = chip; }
uint8_t recordWrite(uint8_t reg, uint8_t value) {
  char text[32];
  snprintf(text, sizeof text, "c%d %02X=%02X", gSelected, reg, value);
  gLog.push_back(text);
  return gWriteResult;
}
void recordAmp(int on) { gLog.push_back("amp " + std::to_string(on)); }

using Log = std::vector<std::string>;

class AudioHw : public ::testing::Test {
 protected:
  // The amplifier callback goes in before Init, because Init mutes and already drives that line.
  // The tests start from the state Init leaves: muted, silent, bass and treble 10, loudness off.
  void SetUp() override {
    gWriteResult = 0;
    AUDIOHW_SetAmpLineFn(recordAmp);
    ASSERT_EQ(0, AUDIOHW_Init(recordSelect, recordWrite));
    gLog.clear();
  }
  void TearDown() override { AUDIOHW_SetAmpLineFn(nullptr); }
  // Runs an operation and returns the writes it made.
  template <typename F>
  Log writesOf(F operation) {
    gLog.clear();
    operation();
    return gLog;
  }
};

// Init runs a second time here, after the one in SetUp, and must write the whole sequence again.
TEST_F(AudioHw, InitWritesDefaultsThenMuteSourceToneAndLoudness) {
  Log log = writesOf([] { AUDIOHW_Init(recordSelect, recordWrite); });
  const Log expected = {
      // chip 0's defaults
      "c0 05=88", "c0 06=FD", "c0 08=40", "c0 0A=4F", "c0 0C=DE", "c0 0F=60", "c0 10=60",
      // mute on
      "c0 04=FA", "amp 0",
      // source 0
      "c0 00=00",
      // bass 10, then the level of a silent chip
      "c0 0B=8F", "c0 0D=E0", "c0 0E=60",
      // treble 10
      "c0 09=8F", "c0 0D=E0", "c0 0E=60",
      // loudness off
      "c0 07=80", "c0 0D=E0", "c0 0E=60"};
  EXPECT_EQ(expected, log);
}

TEST_F(AudioHw, VolumeAndTrimProgramTheLevel) {
  // With trim 32 the level is 17 plus the attenuation: volume 20 gives 17 + 30 = 47 = 0x2F.
  // Register 0x0E takes it as it is and 0x0D with 0x80 added, hence 2F and AF. A level of 143 is
  // held at 0x60, the value a silent chip also gets.
  struct Case {
    uint8_t volume;
    uint8_t trim;
    Log writes;
  } cases[] = {
      {0, 0, {"c0 0D=E0", "c0 0E=60"}},               // silent: no tone register
      {50, 32, {"c0 08=E0", "c0 0D=91", "c0 0E=11"}}, // attenuation 0, level 17
      {1, 0, {"c0 08=E0", "c0 0D=E0", "c0 0E=60"}},   // attenuation 126, level 143 -> 0x60
      {20, 32, {"c0 08=E0", "c0 0D=AF", "c0 0E=2F"}}, // attenuation 30, level 47
      {10, 32, {"c0 08=E0", "c0 0D=BE", "c0 0E=3E"}}, // attenuation 45, level 62
  };
  for (const Case& c : cases) {
    AUDIOHW_SetTrim(0, c.trim);
    EXPECT_EQ(c.writes, writesOf([&] { AUDIOHW_SetVolume(0, c.volume); }))
        << int(c.volume) << "/" << int(c.trim);
    uint8_t stored = 0;
    AUDIOHW_GetVolume(0, &stored);
    EXPECT_EQ(c.volume, stored);
  }
  EXPECT_EQ((Log{"c0 08=E0", "c0 0D=DC", "c0 0E=5C"}),
            writesOf([] { AUDIOHW_SetTrim(0, 2); }))  // volume 10: -45 - 30 = -75, level 92
      << "trim reprograms the level";
}

TEST_F(AudioHw, ToneWritesItsRegisterAndTheCorrection) {
  // The larger of bass and treble, less 10, is the correction: it goes into the low digit of 0x08
  // and comes off the level. Bass 15 gives 5, so E5 and 17 - 5 = 12. Levels below 16 are written
  // as 16 minus the level, here 4.
  AUDIOHW_SetTrim(0, 32);
  AUDIOHW_SetVolume(0, 50);
  EXPECT_EQ((Log{"c0 0B=9A", "c0 08=E5", "c0 0D=84", "c0 0E=04"}),
            writesOf([] { AUDIOHW_SetBass(0, 15); }));  // level 17 - 5 = 12, encoded 0x10 - 12
  EXPECT_EQ((Log{"c0 09=9D", "c0 08=E5", "c0 0D=84", "c0 0E=04"}),
            writesOf([] { AUDIOHW_SetTreble(0, 12); }));  // bass 15 still the larger
  EXPECT_EQ((Log{"c0 0B=95", "c0 08=EA", "c0 0D=89", "c0 0E=09"}),
            writesOf([] { AUDIOHW_SetBass(0, 20); }));  // level 7 encodes as 0x10 - 7
  EXPECT_EQ((Log{"c0 0B=85", "c0 08=E2", "c0 0D=81", "c0 0E=01"}),
            writesOf([] { AUDIOHW_SetBass(0, 0); }));  // treble 12: correction 2, level 15
}

TEST_F(AudioHw, LoudnessCorrectsByAttenuation) {
  AUDIOHW_SetTrim(0, 32);
  // The correction is added to 0xA0 in register 0x07 and comes off the level, while 0x08 stays at
  // E0. Attenuation 10 gives 1 by integer division, so 17 + 10 - 1 = 26; attenuation 45 gives 14,
  // so 17 + 45 - 14 = 48.
  struct Case {
    uint8_t volume;
    Log writes;
  } cases[] = {
      {50, {"c0 07=A0", "c0 08=E0", "c0 0D=91", "c0 0E=11"}},  // a 0: no correction
      {40, {"c0 07=A1", "c0 08=E0", "c0 0D=9A", "c0 0E=1A"}},  // a 10: 10/3-2 = 1, level 26
      {20, {"c0 07=AE", "c0 08=E0", "c0 0D=A1", "c0 0E=21"}},  // a 30: 14, level 33
      {10, {"c0 07=AE", "c0 08=E0", "c0 0D=B0", "c0 0E=30"}},  // a 45: 14, level 48
      {15, {"c0 07=AE", "c0 08=E0", "c0 0D=A6", "c0 0E=26"}},  // a 35: 14, level 38
  };
  AUDIOHW_SetVolume(0, 50);
  EXPECT_EQ((Log{"c0 07=A0", "c0 08=E0", "c0 0D=91", "c0 0E=11"}),
            writesOf([] { AUDIOHW_SetLoudness(0, 1); }));
  for (const Case& c : cases)
    EXPECT_EQ(c.writes, writesOf([&] { AUDIOHW_SetVolume(0, c.volume); })) << int(c.volume);
  AUDIOHW_SetVolume(0, 26);  // a 24
  EXPECT_EQ((Log{"c0 07=80", "c0 08=E0", "c0 0D=A9", "c0 0E=29"}),
            writesOf([] { AUDIOHW_SetLoudness(0, 0); }));  // off: 0x07 <- 0x80, level 41
}

// Balance adds to the level of one channel: 17 + 20 = 37 = 0x25, written as A5 in 0x0D or as 25 in
// 0x0E. A higher level belongs to a lower volume, so the raised channel is the quieter one.
TEST_F(AudioHw, BalanceRaisesOneChannel) {
  AUDIOHW_SetTrim(0, 32);
  AUDIOHW_SetVolume(0, 50);
  EXPECT_EQ((Log{"c0 08=E0", "c0 0D=A5", "c0 0E=11"}),
            writesOf([] { AUDIOHW_SetBalance(0, 20); }));  // channel A + 20
  EXPECT_EQ((Log{"c0 08=E0", "c0 0D=91", "c0 0E=25"}),
            writesOf([] { AUDIOHW_SetBalance(0, 0); }));  // channel B + 20
  AUDIOHW_SetVolume(0, 0);
  EXPECT_EQ((Log{"c0 0D=E0", "c0 0E=60"}),
            writesOf([] { AUDIOHW_SetBalance(0, 20); }));  // silent stays silent
}

// Bit 0 of register 0x04 is set while unmuted, and 2 mutes just as 1 does. The amplifier line goes
// to 1 only when chip 0 is unmuted and its amplifier state is on, whichever of the two is set
// last.
TEST_F(AudioHw, MuteDrivesRegisterAndAmplifier) {
  EXPECT_EQ((Log{"c0 04=FB", "amp 1"}), writesOf([] { AUDIOHW_SetMute(0, 0); }));
  EXPECT_EQ((Log{"c0 04=FA", "amp 0"}), writesOf([] { AUDIOHW_SetMute(0, 2); }));
  EXPECT_EQ((Log{"amp 0"}), writesOf([] { AUDIOHW_SetAmpState(0, 0); }));
  EXPECT_EQ((Log{"c0 04=FB"}), writesOf([] { AUDIOHW_SetMute(0, 0); }))
      << "unmuting with the amplifier off leaves the line";
  EXPECT_EQ((Log{"amp 1"}), writesOf([] { AUDIOHW_SetAmpState(0, 1); }));
  EXPECT_EQ((Log{"c1 04=FA"}), writesOf([] { AUDIOHW_SetMute(1, 1); }))
      << "only chip 0 owns the amplifier";
}

// Line-level mode clears bit 0x20 of register 0x04, turning FB into DB, and makes a volume change
// also write 0x11 with the value of 0x0D.
TEST_F(AudioHw, LineLevelMasksMuteAndWritesTheLineRegister) {
  // Muted (as after start-up): the mode is only stored.
  EXPECT_EQ(Log{}, writesOf([] { AUDIOHW_SetLineLevelMode(0, 1); }));
  EXPECT_EQ((Log{"c0 04=DB", "amp 1"}), writesOf([] { AUDIOHW_SetMute(0, 0); }));
  EXPECT_EQ((Log{"c0 04=DA", "amp 0"}), writesOf([] { AUDIOHW_SetMute(0, 1); }));
  AUDIOHW_SetMute(0, 0);
  AUDIOHW_SetTrim(0, 32);
  EXPECT_EQ((Log{"c0 08=E0", "c0 11=91", "c0 0D=91", "c0 0E=11"}),
            writesOf([] { AUDIOHW_SetVolume(0, 50); }));
  // Switching it on while unmuted runs mute off again.
  AUDIOHW_SetLineLevelMode(0, 0);
  EXPECT_EQ((Log{"c0 04=DB", "amp 1"}), writesOf([] { AUDIOHW_SetLineLevelMode(0, 1); }));
}

TEST_F(AudioHw, SourceMapsAndFollowsToTheLinkedChip) {
  // Set before the link so that there is a source to copy: source 3 maps to selector 5, the first
  // write to chip 1.
  AUDIOHW_SetSource(0, 3);
  const Log linkWrites = {"c1 00=05", "c1 05=88", "c1 07=80", "c1 08=40", "c1 0A=4F", "c1 0C=DE",
                          "c1 09=0F", "c1 0B=0F", "c1 0F=00", "c1 10=00", "c1 04=FB"};
  EXPECT_EQ(linkWrites, writesOf([] { AUDIOHW_LinkChip(1, 0); }));
  const uint8_t selector[6] = {0, 4, 1, 5, 6, 2};
  for (uint8_t s = 0; s < 6; ++s) {
    char c0[16], c1[16];
    snprintf(c0, sizeof c0, "c0 00=%02X", selector[s]);
    snprintf(c1, sizeof c1, "c1 00=%02X", selector[s]);
    EXPECT_EQ((Log{c0, c1}), writesOf([&] { AUDIOHW_SetSource(0, s); })) << int(s);
  }
  EXPECT_EQ(Log{}, writesOf([] { AUDIOHW_SetSource(0, 6); }));
  // A link with a non-zero flag only writes the defaults.
  EXPECT_EQ(Log(linkWrites.begin() + 1, linkWrites.end()),
            writesOf([] { AUDIOHW_LinkChip(1, 1); }));
}

TEST_F(AudioHw, RestoreReprogramsChipZeroAndTheLinkedChip) {
  AUDIOHW_SetTrim(0, 32);
  AUDIOHW_SetVolume(0, 50);
  AUDIOHW_SetSource(0, 1);
  AUDIOHW_LinkChip(1, 0);
  Log log = writesOf([] { AUDIOHW_Restore(); });
  // The source goes to both chips ahead of chip 1's own defaults. Bass, treble, loudness and
  // volume each end in the level registers, so that group appears four times. Chip 0's mute
  // register and the amplifier line are not written.
  const Log expected = {"c0 05=88", "c0 06=FD", "c0 08=40", "c0 0A=4F", "c0 0C=DE", "c0 0F=60",
                        "c0 10=60", "c0 00=04", "c1 00=04", "c0 0B=8F", "c0 08=E0", "c0 0D=91",
                        "c0 0E=11", "c0 09=8F", "c0 08=E0", "c0 0D=91", "c0 0E=11", "c0 07=80",
                        "c0 08=E0", "c0 0D=91", "c0 0E=11", "c0 08=E0", "c0 0D=91", "c0 0E=11",
                        "c1 05=88", "c1 07=80", "c1 08=40", "c1 0A=4F", "c1 0C=DE", "c1 09=0F",
                        "c1 0B=0F", "c1 0F=00", "c1 10=00", "c1 04=FB"};
  EXPECT_EQ(expected, log);
}

// The new volume is stored even though its write failed, so the getter returns 30. An unknown chip
// and an out-of-range tone give the same 255, so a caller cannot tell the causes apart.
TEST_F(AudioHw, FailedWriteIsReportedAndTheSettingKept) {
  gWriteResult = 255;
  EXPECT_EQ(255, AUDIOHW_SetVolume(0, 30));
  EXPECT_EQ(255, AUDIOHW_SetMute(0, 0));
  uint8_t stored = 0;
  EXPECT_EQ(0, AUDIOHW_GetVolume(0, &stored));
  EXPECT_EQ(30, stored);
  gWriteResult = 0;
  EXPECT_EQ(0, AUDIOHW_SetVolume(0, 30));
  EXPECT_EQ(255, AUDIOHW_SetVolume(2, 30)) << "no such chip";
  EXPECT_EQ(255, AUDIOHW_SetBass(0, 21)) << "beyond the tone table";
}

}  // namespace
