/*
 * Counts timers down and queues the stored message on the machine when a wait runs out. post, set
 * and resume link a timer into one static list through arm; stop, hold and expiry take it out
 * through unlink. A non-null pPrev_ marks an armed timer and a non-zero heldTicks_ a held one,
 * never both between calls.
 */
#include "StateMachineTimer.h"

#include <sstream>

#include "FatalReport.h"
#include "StateMachine.h"
#include "Timer.h"

StateMachineTimer* StateMachineTimer::armedTimerListHead_ = nullptr;

StateMachineTimer::StateMachineTimer(const std::string& name)
    : pPrev_(nullptr),
      pNext_(nullptr),
      msg_(0, 0, 0),
      pStateMachine_(nullptr),
      counter_(0),
      name_(name) {}

// Without this the list would keep a pointer to a destroyed timer.
StateMachineTimer::~StateMachineTimer() { stop(); }

void StateMachineTimer::post(StateMachine* pStateMachine, const Msg& msg, unsigned nTicks) {
  ASSERT_VALID_PTR(pStateMachine);
  ASSERT_MSG(nTicks, "proxy=" << *pStateMachine << ", timer=" << name_);
  ASSERT_MSG(!pPrev_ && !isHeld(), "proxy=" << *pStateMachine << ", timer=" << name_);
  ASSERT(!(nTicks%HSMBaseTime));
  msg_ = msg;
  arm(pStateMachine, nTicks);
}

void StateMachineTimer::set(unsigned nTicks) {
  ASSERT_MSG(nTicks, describe());
  ASSERT(!(nTicks%HSMBaseTime));
  heldTicks_ = 0;
  if (isArmed()) {
    counter_ = nTicks;
    return;
  }
  StateMachine* pStateMachine = pStateMachine_;
  ASSERT_VALID_PTR(pStateMachine);
  arm(pStateMachine, nTicks);
}

void StateMachineTimer::stop() {
  heldTicks_ = 0;
  if (isArmed()) unlink();
}

void StateMachineTimer::hold() {
  if (!isArmed()) return;
  heldTicks_ = counter_;
  unlink();
}

void StateMachineTimer::resume() {
  if (!isHeld()) return;
  const unsigned ticks = heldTicks_;
  heldTicks_ = 0;
  arm(pStateMachine_, ticks);
}

void StateMachineTimer::start(uint16_t periodTicks) {
  TIMER_SetRecurringTimer(periodTicks, &StateMachineTimer::tick, 0);
}

void StateMachineTimer::tick(uint16_t) {
  StateMachineTimer* timer = armedTimerListHead_;
  while (timer != nullptr) {
    // Saved first, since unlinking takes the timer out of the walk. Posting only queues the
    // message, so no handler can change the list meanwhile.
    StateMachineTimer* following = timer->pNext_;
    // A count of 100 drops to 50 on the first tick and expires on the second.
    if (HSMBaseTime < timer->counter_) {
      timer->counter_ -= HSMBaseTime;
    } else {
      timer->unlink();
      if (timer->pStateMachine_ != nullptr) timer->pStateMachine_->post(timer->msg_);
    }
    timer = following;
  }
}

// Held timers are not in the list, so they stay held and can still resume.
void StateMachineTimer::stopAll() {
  while (armedTimerListHead_ != nullptr) armedTimerListHead_->unlink();
}

// Most recently armed first.
void StateMachineTimer::arm(StateMachine* pStateMachine, unsigned nTicks) {
  counter_ = nTicks;
  pPrev_ = this;
  pStateMachine_ = pStateMachine;
  pNext_ = armedTimerListHead_;
  if (pNext_ != nullptr) pNext_->pPrev_ = this;
  armedTimerListHead_ = this;
}

void StateMachineTimer::unlink() {
  if (armedTimerListHead_ == this) {
    armedTimerListHead_ = pNext_;
    // The new head points to itself, because null would mean not armed.
    if (pNext_ != nullptr) pNext_->pPrev_ = pNext_;
  } else {
    if (pNext_ != nullptr) pNext_->pPrev_ = pPrev_;
    pPrev_->pNext_ = pNext_;
  }
  pPrev_ = nullptr;
}

// A timer that was never posted has no machine to name.
std::string StateMachineTimer::describe() const {
  std::ostringstream text;
  text << "proxy=";
  if (pStateMachine_ != nullptr) text << *pStateMachine_;
  text << ", timer=" << name_;
  return text.str();
}
