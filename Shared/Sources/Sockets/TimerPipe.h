// The pipe through which the timer thread wakes the select loop: while a
// timer is due, every tick writes one byte into it.
#pragma once

#include "Pipe.h"

class TimerPipe : public CNullPipe {
 public:
  // Installs TimerPipeNotify as the timers' notify function.
  TimerPipe();
  // Stops the notify function from writing before the pipe goes away.
  ~TimerPipe() override;
};

// Writes "!" into the current timer pipe; runs on the timer thread.
void TimerPipeNotify();
