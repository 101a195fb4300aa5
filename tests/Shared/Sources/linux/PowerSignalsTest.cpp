// The power-signal count: every signal counted, those that waited together
// while blocked too. Each case installs the handler, which is the process's,
// so it runs in a child of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ChildProcess.h"
#include "PowerSignals.h"

namespace {

int signalOf(char letter) { return letter == 'D' ? SIGRTMIN + 1 : SIGRTMIN; }

// Sends the signals (D a power-down, U a power-up) to the process itself,
// one after the other. With blocked set they wait while a loop pass works
// and are let in by a wait that lets them through for its length only, as
// the loop's waits do.
void send(const std::string& signals, bool blocked) {
  sigset_t powerSignals;
  buildPowerSignalSet(&powerSignals);
  sigset_t waitMask;
  if (blocked) blockSignalsOutsideWaits(powerSignals, &waitMask);
  for (char letter : signals) kill(getpid(), signalOf(letter));
  if (blocked) sigsuspend(&waitMask);
}

// Lets in whatever still waits: a second take then shows it.
void unblock() {
  sigset_t powerSignals;
  buildPowerSignalSet(&powerSignals);
  sigprocmask(SIG_UNBLOCK, &powerSignals, nullptr);
}

std::string text(const PowerSignalCount::Taken& taken) {
  return std::to_string(taken.downs) + " down, " + std::to_string(taken.ups) + " up";
}

// Prints what was counted for each case and exits 0 when each matched:
// signals that waited together are all counted by the one wait, and a
// second take counts nothing.
void checkCases() {
  const struct {
    const char* sent;
    bool blocked;
    const char* counted;
  } cases[] = {
      {"DUDUUD", false, "3 down, 3 up"},
      {"DU", true, "1 down, 1 up"},
      {"UDD", true, "2 down, 1 up"},
      {"", false, "0 down, 0 up"},
  };
  PowerSignalCount count;
  bool allMatched = true;
  for (const auto& c : cases) {
    send(c.sent, c.blocked);
    const std::string counted = text(count.take());
    unblock();
    const std::string again = text(count.take());
    printf("%s%s: %s, then %s\n", c.sent, c.blocked ? " blocked" : "", counted.c_str(),
           again.c_str());
    allMatched = allMatched && counted == c.counted && again == "0 down, 0 up";
  }
  fflush(stdout);
  _exit(allMatched ? 0 : 1);
}

TEST(PowerSignalCountTest, CountsEverySignalAlsoThoseThatWaitedTogether) {
  const ChildResult result = runInChild(checkCases);
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// A count counts from its making: what an earlier one counted is not in it.
TEST(PowerSignalCountTest, ACountMadeLaterStartsFromNothing) {
  const ChildResult result = runInChild([] {
    PowerSignalCount first;
    send("DU", false);
    PowerSignalCount later;
    send("D", false);
    const bool fresh = text(later.take()) == "1 down, 0 up";
    const bool whole = text(first.take()) == "2 down, 1 up";
    _exit(fresh && whole ? 0 : 1);
  });
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// What a follower told, one word per event.
class RecordedPower final : public PowerEvents {
 public:
  std::string told;
  bool down = false;
  bool poweredDown() const override { return down; }
  void powerDown() override {
    down = true;
    told += "down ";
  }
  void powerUp() override {
    down = false;
    told += "up ";
  }
  void powerSignalRepeated(int signalNumber) override {
    told += signalNumber == SIGRTMIN ? "U-again " : "D-again ";
  }
};

// The follower reads the counts as the board sends them, alternating from
// its state: a down and an up that waited together are a power cycle, and
// what the alternation leaves over changes nothing. Every case ends
// powered, so no follow waits.
void checkFollowedCases() {
  const struct {
    const char* sent;
    bool blocked;
    const char* told;
  } cases[] = {
      {"DU", true, "down up "},
      {"U", false, "U-again "},
      {"DUU", false, "down up U-again "},
      {"DUDU", true, "down up down up "},
      {"", false, ""},
  };
  RecordedPower events;
  PowerFollower follower(events);
  sigset_t powerSignals;
  buildPowerSignalSet(&powerSignals);
  sigset_t nothingBlocked;
  sigemptyset(&nothingBlocked);
  bool allMatched = true;
  for (const auto& c : cases) {
    events.told.clear();
    send(c.sent, c.blocked);
    sigprocmask(SIG_BLOCK, &powerSignals, nullptr);
    follower.followUntilPowered(nothingBlocked);
    unblock();
    printf("%s%s: %s\n", c.sent, c.blocked ? " blocked" : "", events.told.c_str());
    allMatched = allMatched && events.told == c.told && !events.poweredDown();
  }
  fflush(stdout);
  _exit(allMatched ? 0 : 1);
}

TEST(PowerFollowerTest, AlternatesFromItsStateSoADownAndAnUpTogetherAreACycle) {
  const ChildResult result = runInChild(checkFollowedCases);
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

}  // namespace
