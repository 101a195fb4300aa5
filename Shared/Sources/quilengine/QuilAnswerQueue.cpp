#include "QuilAnswerQueue.h"

#include <algorithm>

#include "ErrorLog.h"
#include "QuilErrors.h"
#include "QuilSet.h"
#include "Timer.h"

namespace {

// Waiting answers are looked at every tick: one goes out at most a tick after
// its asker's slot frees, and each tick counts against its slot wait.
constexpr uint16_t kServeTicks = 1;
constexpr uint16_t kServeTimerArg = 0;

struct WaitingAnswer {
  PATH askerPath;   // where the answer goes on the asker
  PATH objectPath;  // the object asked for
  QuilAddress asker;
  QuilAddress ackSource;  // the address a refusal comes from
  uint8_t port;
  uint16_t ticksLeft;  // of the slot wait
};

// Oldest first.
WaitingAnswer waiting[QUIL_ANSWERS_WAITING_MAX];
uint8_t waitingCount;

QuilPathPair pairOf(const WaitingAnswer& answer) {
  return QuilPathPair{&answer.askerPath, &answer.objectPath};
}

void drop(const QuilPathPair* answer, const QuilAddress* asker) {
  ERROR_LogError(QUILERR_GET_NOT_ANSWERED);
  const QuilAnswerDroppedFn report = QUILXACT_Hooks().answerDropped;
  if (report != nullptr) report(asker, answer);
}

void removeAt(uint8_t index) {
  std::copy(waiting + index + 1, waiting + waitingCount, waiting + index);
  --waitingCount;
}

// The answer's send result; a failure that a free slot would not have
// avoided refuses the GET.
uint8_t sendNow(const QuilPathPair* answer, const QuilAddress* asker, const QuilAddress* ackSource,
                uint8_t port) {
  const uint8_t result = QUILSET_SendReply(answer, nullptr, 0, asker, port);
  if (result != QUILSET_OK && result != QUILSET_NO_SLOT) {
    QUILSET_RefuseAnswer(port, asker, ackSource);
  }
  return result;
}

bool takesOver() { return QUILXACT_Hooks().overdueAnswer == QUILXACT_TAKE_OVER_OVERDUE; }

// An answer that may wait no longer: dropped, or, when the program chose so,
// sent in place of the transaction that holds its asker's slot.
void settle(const WaitingAnswer& answer) {
  const QuilPathPair pair = pairOf(answer);
  if (takesOver()) {
    QuilTransaction* holder = QUILXACT_Find(&answer.asker);
    if (holder != nullptr) QUILXACT_Release(holder);
    if (sendNow(&pair, &answer.asker, &answer.ackSource, answer.port) != QUILSET_NO_SLOT) return;
  }
  drop(&pair, &answer.asker);
}

// Answers to the same asker go out in the order of its GETs.
bool waitsBehindAnother(uint8_t index) {
  for (uint8_t earlier = 0; earlier < index; ++earlier) {
    if (waiting[earlier].asker == waiting[index].asker) return true;
  }
  return false;
}

// Sends every answer whose asker has a slot free for it now.
void sendReady() {
  for (uint8_t i = 0; i < waitingCount;) {
    const WaitingAnswer answer = waiting[i];
    if (!waitsBehindAnother(i) && QUILXACT_Busy(&answer.asker) == QUIL_XACT_NONE) {
      const QuilPathPair pair = pairOf(answer);
      if (sendNow(&pair, &answer.asker, &answer.ackSource, answer.port) != QUILSET_NO_SLOT) {
        removeAt(i);
        continue;
      }
    }
    ++i;
  }
}

// One tick of every answer's slot wait; those whose wait ran out are settled.
void age() {
  for (uint8_t i = 0; i < waitingCount;) {
    if (--waiting[i].ticksLeft > 0) {
      ++i;
      continue;
    }
    const WaitingAnswer expired = waiting[i];
    removeAt(i);
    settle(expired);
  }
}

void serve(uint16_t) {
  // A send names its target as the engine's next target; the frame handled
  // before this tick may still be answered from the one it left.
  QuilAddress next;
  QUILADDR_GetTarget(&next);
  sendReady();
  age();
  QUILADDR_SetTarget(&next);
  if (waitingCount == 0) TIMER_ClearTimer(serve, kServeTimerArg);
}

// Whether a new answer to asker may wait. When answers take over, the oldest
// waiting answer goes out early to make room: none is lost for want of one.
bool hasPlace(const QuilAddress& asker) {
  if (takesOver()) {
    if (waitingCount >= QUIL_ANSWERS_WAITING_MAX) {
      QuilAddress next;  // the frame being answered still names it
      QUILADDR_GetTarget(&next);
      const WaitingAnswer oldest = waiting[0];
      removeAt(0);
      settle(oldest);
      QUILADDR_SetTarget(&next);
    }
    return true;
  }
  return waitingCount < QUIL_ANSWERS_WAITING_MAX &&
         QUILANSWER_WaitingFor(&asker) < QUIL_ANSWERS_PER_ASKER;
}

bool keep(const QuilPathPair* answer, const QuilAddress& asker, const QuilAddress& ackSource,
          uint8_t port) {
  if (!hasPlace(asker)) return false;
  WaitingAnswer& kept = waiting[waitingCount];
  // The GET's PATHs were read from its frame, so neither is too long.
  QUILPATH_Copy(answer->target, &kept.askerPath);
  QUILPATH_Copy(answer->source, &kept.objectPath);
  kept.asker = asker;
  kept.ackSource = ackSource;
  kept.port = port;
  kept.ticksLeft = QUIL_SLOT_WAIT_TICKS;
  if (++waitingCount == 1) {
    TIMER_ClearTimer(serve, kServeTimerArg);
    TIMER_SetRecurringTimer(kServeTicks, serve, kServeTimerArg);
  }
  return true;
}

}  // namespace

uint8_t QUILANSWER_Send(const QuilPathPair* answer, const QuilAddress* asker,
                        const QuilAddress* ackSource, uint8_t port) {
  // The addresses may live in the engine's registry, which a send changes.
  const QuilAddress to = *asker;
  const QuilAddress from = *ackSource;
  if (QUILANSWER_WaitingFor(&to) == 0) {
    const uint8_t result = sendNow(answer, &to, &from, port);
    if (result != QUILSET_NO_SLOT) return result;
  }
  if (keep(answer, to, from, port)) return QUILSET_OK;
  drop(answer, &to);
  return QUILSET_NO_SLOT;
}

uint8_t QUILANSWER_WaitingFor(const QuilAddress* asker) {
  uint8_t count = 0;
  for (uint8_t i = 0; i < waitingCount; ++i) count += waiting[i].asker == *asker ? 1 : 0;
  return count;
}

uint8_t QUILANSWER_WaitingCount() { return waitingCount; }

void QUILANSWER_Clear() {
  waitingCount = 0;
  TIMER_ClearTimer(serve, kServeTimerArg);
}
