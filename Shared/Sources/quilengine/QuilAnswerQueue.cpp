#include "QuilAnswerQueue.h"

#include <algorithm>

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

// A send names its target as the engine's next target; the frame being
// handled when answers go out on their own may still be answered from the
// one it left.
class KeptNextTarget {
 public:
  KeptNextTarget() { QUILADDR_GetTarget(&next_); }
  ~KeptNextTarget() { QUILADDR_SetTarget(&next_); }

 private:
  QuilAddress next_;
};

QuilPathPair pairOf(const WaitingAnswer& answer) {
  return QuilPathPair{&answer.askerPath, &answer.objectPath};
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

// An answer that may wait no longer takes its asker's slot over.
void sendOverdue(const WaitingAnswer& answer) {
  QuilTransaction* holder = QUILXACT_Find(&answer.asker);
  if (holder != nullptr) QUILXACT_Release(holder);
  const QuilPathPair pair = pairOf(answer);
  if (sendNow(&pair, &answer.asker, &answer.ackSource, answer.port) == QUILSET_NO_SLOT) {
    QUILSET_RefuseAnswer(answer.port, &answer.asker, &answer.ackSource);
  }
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

// One tick of every answer's slot wait; those whose wait ran out go out.
void age() {
  for (uint8_t i = 0; i < waitingCount;) {
    if (--waiting[i].ticksLeft > 0) {
      ++i;
      continue;
    }
    const WaitingAnswer expired = waiting[i];
    removeAt(i);
    sendOverdue(expired);
  }
}

void serve(uint16_t) {
  const KeptNextTarget kept;
  sendReady();
  age();
  if (waitingCount == 0) TIMER_ClearTimer(serve, kServeTimerArg);
}

bool hasPlace() { return waitingCount < QUIL_ANSWERS_WAITING_MAX; }

// The oldest answer of the asker with the most answers waiting.
uint8_t oldestOfBusiestAsker() {
  uint8_t chosen = 0;
  uint8_t most = 0;
  for (uint8_t i = 0; i < waitingCount; ++i) {
    const uint8_t count = QUILANSWER_WaitingFor(&waiting[i].asker);
    if (count > most) {
      most = count;
      chosen = i;
    }
  }
  return chosen;
}

void makePlace() {
  const uint8_t index = oldestOfBusiestAsker();
  const WaitingAnswer early = waiting[index];
  removeAt(index);
  const KeptNextTarget kept;
  sendOverdue(early);
}

void keep(const QuilPathPair* answer, const QuilAddress& asker, const QuilAddress& ackSource,
          uint8_t port) {
  if (!hasPlace()) makePlace();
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
}

// An answer that went out and awaits its acknowledgement; one still being
// built has no time-out armed yet.
bool isSentAnswer(const QuilTransaction& slot) {
  return slot.answer && slot.awaitingAck && slot.timeoutFn != nullptr;
}

// Whether a holds its slot on a weaker claim than b: its asker asked us to
// keep waiting, or it was resent more often.
bool weakerClaim(const QuilTransaction& a, const QuilTransaction& b) {
  if (a.held != b.held) return a.held > b.held;
  return a.retriesLeft < b.retriesLeft;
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
  keep(answer, to, from, port);
  return QUILSET_OK;
}

bool QUILANSWER_GiveUpSlot() {
  QuilTransaction* weakest = nullptr;
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) {
    QuilTransaction* slot = QUILXACT_Slot(i);
    if (isSentAnswer(*slot) && (weakest == nullptr || weakerClaim(*slot, *weakest))) {
      weakest = slot;
    }
  }
  if (weakest == nullptr) return false;
  QUILXACT_Release(weakest);
  return true;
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
