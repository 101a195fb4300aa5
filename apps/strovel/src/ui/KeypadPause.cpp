#include "KeypadPause.h"

#include <algorithm>
#include <vector>

#include "StateMachine.h"
#include "Timer.h"

namespace {

// The shared timer's step: a wait ends at most this late.
constexpr uint16_t kStepTicks = 5;
constexpr unsigned kWaitSeconds = KeypadPause::kWaitTicks / 100;

DisplayPause installedPause = {nullptr};

// Every keypad whose wait is running, in the order the waits began.
std::vector<KeypadPause*>& runningWaits() {
  static std::vector<KeypadPause*> waits;
  return waits;
}

}  // namespace

void DISPLAY_InstallPause(const DisplayPause& pause) { installedPause = pause; }

KeypadPause::~KeypadPause() {
  if (!waiting()) return;
  std::vector<KeypadPause*>& waits = runningWaits();
  waits.erase(std::remove(waits.begin(), waits.end(), this), waits.end());
  if (waits.empty()) TIMER_ClearTimers(&KeypadPause::countDown);
  if (machine_ != nullptr) machine_->release();
}

bool KeypadPause::wait(std::function<void()> resume) {
  if (installedPause.pause != nullptr) {
    installedPause.pause(kWaitSeconds);
    return true;
  }
  steps_.push_back(std::move(resume));
  if (steps_.size() == 1) begin();
  if (machine_ != nullptr) machine_->hold();
  return false;
}

void KeypadPause::begin() {
  std::vector<KeypadPause*>& waits = runningWaits();
  if (waits.empty()) {
    // A timer counts from the clock's last tick, which may lie up to a tick
    // back: the first step gets one more, so the wait is never short.
    ticksLeft_ = kWaitTicks;
    TIMER_RestartFunctTimer(kStepTicks + 1, &KeypadPause::countDown, 0);
  } else {
    // The step under way may be nearly over; counted in full it would cut
    // this wait short.
    ticksLeft_ = kWaitTicks + kStepTicks;
  }
  waits.push_back(this);
}

void KeypadPause::countDown(uint16_t) {
  std::vector<KeypadPause*>& waits = runningWaits();
  std::vector<KeypadPause*> over;
  for (auto it = waits.begin(); it != waits.end();) {
    KeypadPause* pause = *it;
    pause->ticksLeft_ -= kStepTicks;
    if (pause->ticksLeft_ > 0) {
      ++it;
    } else {
      over.push_back(pause);
      it = waits.erase(it);
    }
  }
  // Armed before anything resumes: a resumed keypad may start its next wait.
  if (!waits.empty()) TIMER_RestartFunctTimer(kStepTicks, &KeypadPause::countDown, 0);
  for (KeypadPause* pause : over) pause->end();
}

void KeypadPause::end() {
  std::function<void()> resume = std::move(steps_.front());
  steps_.pop_front();
  if (!steps_.empty()) begin();
  resume();
  // Released only when nothing more waits: the keypad's messages come after
  // all it was to be sent.
  if (!waiting() && machine_ != nullptr) machine_->release();
}
