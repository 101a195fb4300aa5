// The telegram stepping on its own, as both the module and these tests compile it.
extern "C" {
#include "addrel_telegram.h"
}

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pins down, step by step, what the telegram state machine sends. The parameterised test loads a
// command, builds the full expected list of steps by hand and compares it with the list that
// runTelegram collects by stepping until the machine stops asking for more. The remaining tests
// set the state fields directly to cover idle, closed and corrupted machines and the two-byte
// answer. A telegram must be loaded before it is run, since runTelegram sets only the state.
struct Step {
  QuilAaStepResult result;
  int level;
  unsigned long delayNs;
  int stateAfter;
};

struct Command {
  std::array<unsigned char, 4> bytes;  // gpio, b1, b2, gap
};
// The result becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and needs each name to be unique. The longest form, such as
// Gpio255_B1_FF_B2_FF_Gap255, has 26 characters and fits the buffer.
std::string nameOf(const Command& c) {
  char name[48];
  snprintf(name, sizeof name, "Gpio%d_B1_%02X_B2_%02X_Gap%d", c.bytes[0], c.bytes[1], c.bytes[2],
           c.bytes[3]);
  return name;
}
// GoogleTest finds this by argument-dependent lookup and prints the name instead of a raw byte
// dump when a case fails.
void PrintTo(const Command& c, std::ostream* os) { *os << nameOf(c); }

std::vector<Step> runTelegram(QuilTelegram& tx) {
  std::vector<Step> steps;
  tx.state = QUIL_AA_START;
  // A full telegram takes 55 steps: 1 start, 48 bits, 5 gaps and 1 end. The limit of 100 leaves
  // room for that and still stops a machine that never finishes, which then shows up as a wrong
  // step count.
  for (int guard = 0; guard < 100; ++guard) {
    // Level -1 is neither line level, so a step that leaves its output alone stays recognisable.
    Step step{QUIL_AA_STEP_NONE, -1, 0, 0};
    step.result = quil_aa_telegram_step(&tx, &step.level, &step.delayNs);
    step.stateAfter = tx.state;
    steps.push_back(step);
    if (step.result != QUIL_AA_STEP_NEXT) break;
  }
  return steps;
}

class TelegramSteps : public ::testing::TestWithParam<Command> {};

TEST_P(TelegramSteps, SendsStartSixBytesMostSignificantBitFirstAndEnd) {
  const Command c = GetParam();
  QuilTelegram tx{};
  EXPECT_EQ(quil_aa_telegram_load(&tx, c.bytes.data()), c.bytes[0]);
  // The gap byte counts units of 10000 ns: 35 gives 350000 ns, and 0 gives no pause at all.
  const unsigned long gapNs = c.bytes[3] * 10000UL;

  std::vector<Step> expected{{QUIL_AA_STEP_NEXT, 0, 4000000, QUIL_AA_DATA_BIT}};
  const int telegram[6] = {0xA5, c.bytes[1], 0xA5, 0x5A, c.bytes[2], 0x5A};
  for (int byte = 0; byte < 6; ++byte) {
    for (int bit = 7; bit >= 0; --bit) {
      // Bits 7 to 1 stay in the data state. Bit 0 leads to a gap after bytes 0 to 4 and to the end
      // after byte 5.
      const int stateAfter = bit > 0 ? QUIL_AA_DATA_BIT : byte < 5 ? QUIL_AA_GAP : QUIL_AA_END;
      // 0xA5 is expected as the levels 1, 0, 1, 0, 0, 1, 0, 1.
      expected.push_back({QUIL_AA_STEP_NEXT, (telegram[byte] >> bit) & 1, 4000000, stateAfter});
    }
    if (byte < 5) expected.push_back({QUIL_AA_STEP_NEXT, 0, gapNs, QUIL_AA_DATA_BIT});
  }
  expected.push_back({QUIL_AA_STEP_FINISHED, 1, 0, QUIL_AA_IDLE});

  const std::vector<Step> steps = runTelegram(tx);
  // Must be fatal, because the loop below indexes both lists with the same i.
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].result, expected[i].result) << "step " << i;
    EXPECT_EQ(steps[i].level, expected[i].level) << "step " << i;
    EXPECT_EQ(steps[i].delayNs, expected[i].delayNs) << "step " << i;
    EXPECT_EQ(steps[i].stateAfter, expected[i].stateAfter) << "step " << i;
  }
  EXPECT_EQ(tx.byteIndex, 6);
  EXPECT_EQ(tx.bitIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, TelegramSteps,
                         ::testing::Values(Command{{91, 0x01, 0x00, 35}}, Command{{91, 0xB1, 0xB2, 35}},
                                           Command{{7, 0xFF, 0x80, 0}}, Command{{255, 0x6E, 0x93, 255}}),
                         [](const ::testing::TestParamInfo<Command>& info) { return nameOf(info.param); });

TEST(TelegramSteps, IdleAndClosedDoNothing) {
  for (int state : {QUIL_AA_IDLE, QUIL_AA_CLOSED}) {
    QuilTelegram tx{};
    tx.state = state;
    int level = -1;
    // Preset so the call has a valid target; the value afterwards is not checked.
    unsigned long delayNs = 99;
    EXPECT_EQ(quil_aa_telegram_step(&tx, &level, &delayNs), QUIL_AA_STEP_NONE);
    EXPECT_EQ(tx.state, state);
    EXPECT_EQ(level, -1);
  }
}

TEST(TelegramSteps, CorruptedStateOrIndexGoesBackToIdle) {
  struct Case {
    int state, byteIndex, bitIndex;
  };
  // State 6 and -1 are no known states, byte index 6 and -1 lie outside the six bytes, and bit
  // index 8 lies past bits 0 to 7.
  for (Case c : {Case{6, 0, 0}, Case{-1, 0, 0}, Case{QUIL_AA_DATA_BIT, 6, 0}, Case{QUIL_AA_DATA_BIT, -1, 0},
                 Case{QUIL_AA_DATA_BIT, 2, 8}}) {
    QuilTelegram tx{};
    tx.state = c.state;
    tx.byteIndex = c.byteIndex;
    tx.bitIndex = c.bitIndex;
    int level = -1;
    unsigned long delayNs = 0;
    EXPECT_EQ(quil_aa_telegram_step(&tx, &level, &delayNs), QUIL_AA_STEP_INVALID) << c.state;
    EXPECT_EQ(tx.state, QUIL_AA_IDLE);
    EXPECT_EQ(level, -1) << "the line is left alone";
  }
}

TEST(TelegramSteps, AnswerIsLowByteOfStateAndByteIndex) {
  QuilTelegram tx{};
  tx.state = QUIL_AA_END;
  // Larger than a byte on purpose: only the low byte 0x06 may reach the answer.
  tx.byteIndex = 0x106;
  unsigned char answer[2] = {0xEE, 0xEE};
  quil_aa_telegram_answer(&tx, answer);
  EXPECT_EQ(answer[0], 4);
  EXPECT_EQ(answer[1], 6);
}

}  // namespace
