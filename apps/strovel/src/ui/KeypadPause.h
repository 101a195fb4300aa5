// A keypad's one-second wait between two parts of what it is sent (the rows
// of a long list come in bursts; a list asked for at once comes no sooner
// than a second after the menu opened). The wait belongs to that keypad
// alone: its machine is held, so its own messages wait in order for the end,
// while every other keypad, the bus and the servers go on. What comes after
// the wait runs from a timer on the main loop.
//
// All waiting keypads share one software timer slot, however many they are:
// it counts them down in steps, so a wait ends at most one step late and
// never early.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

class StateMachine;

class KeypadPause {
 public:
  // The length of every wait, in ticks of 10 ms.
  static constexpr uint16_t kWaitTicks = 100;

  KeypadPause() = default;
  ~KeypadPause();
  KeypadPause(const KeypadPause&) = delete;
  KeypadPause& operator=(const KeypadPause&) = delete;

  // The machine whose messages wait while this keypad waits; none (the
  // default) holds nothing.
  void holdDuringWaits(StateMachine* machine) { machine_ = machine; }

  // Starts a wait that ends with resume(); a wait started while one runs
  // follows it. Returns false then. Under a pause a test installed
  // (DISPLAY_InstallPause) the wait is that pause, over when this returns
  // true: the caller goes on itself and resume is not kept.
  bool wait(std::function<void()> resume);
  bool waiting() const { return !steps_.empty(); }

 private:
  class RunningWaits;

  void begin();
  void end();

  StateMachine* machine_ = nullptr;
  std::deque<std::function<void()>> steps_;  // the front is waiting now
  int ticksLeft_ = 0;
};

// A pause that replaces the timer for tests that do not follow the clock:
// each wait calls it and is over when it returns. Null (the default) waits on
// the timer.
struct DisplayPause {
  void (*pause)(unsigned seconds);
};
void DISPLAY_InstallPause(const DisplayPause& pause);
