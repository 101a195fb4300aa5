// The device's power signals, taken by the programs that stop and resume
// with it: SIGRTMIN means powered, SIGRTMIN+1 powered down.
#pragma once

#include <signal.h>

// Fills the set with the two signals; false when it cannot be built.
bool buildPowerSignalSet(sigset_t* set);
// Installs the handler for both signals, no other signal blocked while it runs.
void installPowerSignalHandler(void (*handler)(int));
// Blocks the signals of the set in this thread for good and gives the mask
// that lets them through: handed to the socket manager's wait
// (CSocketManager::SetWaitSignalMask), it lets them in during the waits only.
void blockSignalsOutsideWaits(const sigset_t& signals, sigset_t* waitMask);

// Counts of the power signals, none lost: a power-down and a power-up that
// come within one pass of a loop are both counted, where a flag would keep
// only the last of them. The order of two signals taken at once cannot be
// known (signals that wait together while blocked are delivered the lower
// number first, whatever order they were sent in), so the loop reads the
// counts as the board sends the signals: alternating.
//
// The handler counts in the one pair of counters it needs, the process's;
// each PowerSignalCount takes what was counted since its own last take. The
// handler blocks neither signal while it runs: a down and an up that wait
// together are then both counted by the wait that lets them in, and a count
// never holds the up of a cycle without its down.
class PowerSignalCount {
 public:
  struct Taken {
    unsigned downs = 0;  // SIGRTMIN+1
    unsigned ups = 0;    // SIGRTMIN
  };

  // Installs the handler for both signals; it counts from zero.
  PowerSignalCount();
  PowerSignalCount(const PowerSignalCount&) = delete;
  PowerSignalCount& operator=(const PowerSignalCount&) = delete;

  // The signals counted since the last take (or since construction). For
  // a consistent pair, take with the signals blocked.
  Taken take();

 private:
  Taken taken_;
};

// What a program does as the board's power goes and comes. It keeps its
// own power state, the one the follower alternates from: powered down from
// powerDown until powerUp.
class PowerEvents {
 public:
  virtual bool poweredDown() const = 0;
  virtual void powerDown() = 0;
  virtual void powerUp() = 0;
  // A signal that changes nothing: a power-down while powered down, or a
  // power-up while powered.
  virtual void powerSignalRepeated(int signalNumber) = 0;

 protected:
  ~PowerEvents() = default;
};

// The board's power as a loop follows it from the counted signals, read as
// the board sends them, alternating from the events' own state: from
// powered a power-down, then a power-up, then a power-down...; from powered
// down a power-up first. So a power-down and a power-up taken together are
// a power cycle, both acted on, whichever the kernel delivered first.
class PowerFollower {
 public:
  // Its count installs the power signals' handler.
  explicit PowerFollower(PowerEvents& events) : events_(events) {}
  PowerFollower(const PowerFollower&) = delete;
  PowerFollower& operator=(const PowerFollower&) = delete;

  // Acts on the signals counted since the last call and, while powered
  // down, waits for more in sigsuspend with the mask given. Call it with the
  // power signals blocked: one that comes after the count is taken then
  // waits, and ends the suspension at once.
  void followUntilPowered(const sigset_t& poweredDownMask);

 private:
  void follow(PowerSignalCount::Taken taken);

  PowerSignalCount count_;
  PowerEvents& events_;
};
