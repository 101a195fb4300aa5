// A one-shot software timer that belongs to an object, usually as a member:
// what it runs when it expires may use its owner, since the timer is cleared
// when the owner (and with it the timer) goes. It takes one slot of the
// program's software timers while it is armed.
#pragma once

#include <cstdint>
#include <functional>

class OwnedTimer {
 public:
  explicit OwnedTimer(std::function<void()> expired);
  ~OwnedTimer();
  OwnedTimer(const OwnedTimer&) = delete;
  OwnedTimer& operator=(const OwnedTimer&) = delete;

  // Arms the timer to run once after ticks of 10 ms; an armed countdown is
  // replaced. With every timer slot taken, nothing is armed (error 48, as
  // TIMER_SetTimer reports it).
  void start(uint16_t ticks);
  // Disarms; nothing runs.
  void stop();

 private:
  static void expire(void* timer, uint16_t);

  std::function<void()> expired_;
};
