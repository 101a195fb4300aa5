#include "KeypadPause.h"

#include <algorithm>
#include <vector>

#include "OwnedTimer.h"
#include "StateMachine.h"

namespace {

// The shared timer's step: a wait ends at most this late.
constexpr uint16_t kStepTicks = 5;
constexpr unsigned kWaitSeconds = KeypadPause::kWaitTicks / 100;

DisplayPause installedPause = {nullptr};

}  // namespace

// Every keypad whose wait is running, in the order the waits began, and the
// one timer that counts them all down.
class KeypadPause::RunningWaits {
 public:
  static RunningWaits& all() {
    static RunningWaits waits;
    return waits;
  }

  void add(KeypadPause* pause) {
    if (waits_.empty()) {
      // A timer counts from the clock's last tick, which may lie up to a
      // tick back: the first step gets one more, so the wait is never short.
      pause->ticksLeft_ = kWaitTicks;
      step_.start(kStepTicks + 1);
    } else {
      // The step under way may be nearly over; counted in full it would cut
      // this wait short.
      pause->ticksLeft_ = kWaitTicks + kStepTicks;
    }
    waits_.push_back(pause);
  }

  void remove(KeypadPause* pause) {
    waits_.erase(std::remove(waits_.begin(), waits_.end(), pause), waits_.end());
    if (waits_.empty()) step_.stop();
  }

 private:
  // Counts every waiting keypad down and ends the waits that are over.
  void countDown() {
    std::vector<KeypadPause*> over;
    for (auto it = waits_.begin(); it != waits_.end();) {
      KeypadPause* pause = *it;
      pause->ticksLeft_ -= kStepTicks;
      if (pause->ticksLeft_ > 0) {
        ++it;
      } else {
        over.push_back(pause);
        it = waits_.erase(it);
      }
    }
    // Armed before anything resumes: a resumed keypad may start its next
    // wait.
    if (!waits_.empty()) step_.start(kStepTicks);
    for (KeypadPause* pause : over) pause->end();
  }

  std::vector<KeypadPause*> waits_;
  OwnedTimer step_{[this] { countDown(); }};
};

void DISPLAY_InstallPause(const DisplayPause& pause) { installedPause = pause; }

KeypadPause::~KeypadPause() {
  if (!waiting()) return;
  RunningWaits::all().remove(this);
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

void KeypadPause::begin() { RunningWaits::all().add(this); }

void KeypadPause::end() {
  std::function<void()> resume = std::move(steps_.front());
  steps_.pop_front();
  if (!steps_.empty()) begin();
  resume();
  // Released only when nothing more waits: the keypad's messages come after
  // all it was to be sent.
  if (!waiting() && machine_ != nullptr) machine_->release();
}
