// The restart of one module's link after power-up: while the module holds
// its request line high, a purge and then a pause, up to 49 attempts; then
// the init word. It never waits: each step does what is due now and says
// when the next one is, so that the loop serves everything else meanwhile.
#pragma once

#include <cstdint>

#include "HostPackets.h"
#include "LinkPurge.h"
#include "ModuleDevice.h"

// Results of SpirelPort::restartBridgeCo and SpirelPort::stepRestart.
enum SpiRestartResult : int {
  SPI_RESTART_DEVICE_LOST = -2,  // the module's device failed or ended
  SPI_RESTART_TIMED_OUT = -1,
  SPI_RESTART_UNDER_WAY = 0,
  SPI_RESTART_COMPLETE = 1,
};

class LinkRestart {
 public:
  LinkRestart(ModuleDevice& device, HostPackets& packets)
      : device_(device), packets_(packets), purge_(device, packets) {}

  // Begins the restart, afresh when one is under way, and goes as far as
  // it can now: SpiRestartResult.
  int begin();
  // Takes the steps that are due by now: SpiRestartResult. Only while the
  // restart is under way.
  int step();
  bool underWay() const { return step_ != kNotRestarting; }
  // Milliseconds until the next step is due; 0 when it is due.
  long long msUntilStep() const;
  // Drops the restart where it stands (the board has been powered down).
  void abandon();

 private:
  // Begins the next attempt, or ends the restart.
  int nextAttempt();
  // Goes on with the attempt's purge; the pause once it has ended.
  int purgeStep();

  ModuleDevice& device_;
  HostPackets& packets_;
  LinkPurge purge_;
  enum Step : uint8_t { kNotRestarting, kPurging, kPausing };
  Step step_ = kNotRestarting;
  int counter_ = 0;  // counted down before each attempt
  long long stepDueMs_ = 0;
};
