#include "QuilAnswerQueue.h"

#include <algorithm>

#include "QuilSet.h"
#include "Timer.h"

namespace {

struct WaitingAnswer {
  PATH askerPath;   // where the answer goes on the asker
  PATH objectPath;  // the object asked for
  QuilAddress asker;
  QuilAddress ackSource;  // the address a refusal comes from
  uint8_t port;
  uint32_t waitEnds;  // the tick (TIMER_Ticks) at which its slot wait runs out
};

// Ticks from now until tick on the wrapping count; negative once it passed.
int32_t ticksUntil(uint32_t tick, uint32_t now) { return static_cast<int32_t>(tick - now); }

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
void takeSlotOver(const WaitingAnswer& answer) {
  QuilTransaction* holder = QUILXACT_Find(&answer.asker);
  if (holder != nullptr) QUILXACT_Release(holder);
  const QuilPathPair pair = pairOf(answer);
  if (sendNow(&pair, &answer.asker, &answer.ackSource, answer.port) == QUILSET_NO_SLOT) {
    QUILSET_RefuseAnswer(answer.port, &answer.asker, &answer.ackSource);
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

// The answers waiting for their askers' slots, oldest first, and the one
// timer that serves them. All the queue keeps lives here.
class AnswerQueue {
 public:
  uint8_t send(const QuilPathPair* answer, const QuilAddress& asker, const QuilAddress& ackSource,
               uint8_t port) {
    if (waitingFor(asker) == 0) {
      const uint8_t result = sendNow(answer, &asker, &ackSource, port);
      if (result != QUILSET_NO_SLOT) return result;
    }
    keep(answer, asker, ackSource, port);
    return QUILSET_OK;
  }

  // Room in a table whose every slot awaits an acknowledgement: the answer
  // with the least claim to its slot is given up.
  static bool giveUpSlot(void*) {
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

  // A slot freed: when it lets a waiting answer go, the answer goes at the
  // next run of the timers, which in the main loop is the same pass. Not at
  // once: whoever released the slot may be about to take it again.
  static void slotFreed(void* owner) {
    AnswerQueue& queue = *static_cast<AnswerQueue*>(owner);
    if (!queue.anyReady()) return;
    const uint32_t now = TIMER_Ticks();
    queue.serveAt(now, now);
  }

  uint8_t waitingFor(const QuilAddress& asker) const {
    uint8_t count = 0;
    for (uint8_t i = 0; i < count_; ++i) count += waiting_[i].asker == asker ? 1 : 0;
    return count;
  }

  uint8_t count() const { return count_; }

  void clear() {
    count_ = 0;
    TIMER_ClearContextTimers(serveExpired, this);
    serveArmed_ = false;
  }

 private:
  static void serveExpired(void* owner, uint16_t) { static_cast<AnswerQueue*>(owner)->serve(); }

  void serve() {
    serveArmed_ = false;
    const KeptNextTarget kept;
    sendReady();
    const uint32_t now = TIMER_Ticks();
    sendOverdueAnswers(now);
    if (count_ > 0) serveAt(earliestWaitEnd(), now);
  }

  // Arms the timer for tick, unless it runs by then anyway. An armed run
  // whose time has passed has either just come due or was never armed (no
  // timer slot was free): it is armed anew.
  void serveAt(uint32_t tick, uint32_t now) {
    const int32_t armedIn = ticksUntil(serveAt_, now);
    if (serveArmed_ && armedIn >= 0 && armedIn <= ticksUntil(tick, now)) return;
    const int32_t ticks =
        std::min<int32_t>(std::max<int32_t>(ticksUntil(tick, now), 0), UINT16_MAX);
    TIMER_ClearContextTimers(serveExpired, this);
    TIMER_SetContextTimer(static_cast<uint16_t>(ticks), serveExpired, this, 0, 0);
    serveArmed_ = true;
    serveAt_ = now + static_cast<uint32_t>(ticks);
  }

  uint32_t earliestWaitEnd() const {
    uint32_t earliest = waiting_[0].waitEnds;
    for (uint8_t i = 1; i < count_; ++i) {
      if (ticksUntil(waiting_[i].waitEnds, earliest) < 0) earliest = waiting_[i].waitEnds;
    }
    return earliest;
  }

  void removeAt(uint8_t index) {
    std::copy(waiting_ + index + 1, waiting_ + count_, waiting_ + index);
    --count_;
  }

  // Answers to the same asker go out in the order of its GETs.
  bool waitsBehindAnother(uint8_t index) const {
    for (uint8_t earlier = 0; earlier < index; ++earlier) {
      if (waiting_[earlier].asker == waiting_[index].asker) return true;
    }
    return false;
  }

  bool isReady(uint8_t index) const {
    return !waitsBehindAnother(index) && QUILXACT_Busy(&waiting_[index].asker) == QUIL_XACT_NONE;
  }

  bool anyReady() const {
    for (uint8_t i = 0; i < count_; ++i) {
      if (isReady(i)) return true;
    }
    return false;
  }

  // Sends every answer whose asker has a slot free for it now.
  void sendReady() {
    for (uint8_t i = 0; i < count_;) {
      if (isReady(i)) {
        const WaitingAnswer answer = waiting_[i];
        const QuilPathPair pair = pairOf(answer);
        if (sendNow(&pair, &answer.asker, &answer.ackSource, answer.port) != QUILSET_NO_SLOT) {
          removeAt(i);
          continue;
        }
      }
      ++i;
    }
  }

  // Those whose slot wait has run out go out.
  void sendOverdueAnswers(uint32_t now) {
    for (uint8_t i = 0; i < count_;) {
      if (ticksUntil(waiting_[i].waitEnds, now) > 0) {
        ++i;
        continue;
      }
      const WaitingAnswer expired = waiting_[i];
      removeAt(i);
      takeSlotOver(expired);
    }
  }

  bool hasPlace() const { return count_ < QUIL_ANSWERS_WAITING_MAX; }

  // The oldest answer of the asker with the most answers waiting.
  uint8_t oldestOfBusiestAsker() const {
    uint8_t chosen = 0;
    uint8_t most = 0;
    for (uint8_t i = 0; i < count_; ++i) {
      const uint8_t count = waitingFor(waiting_[i].asker);
      if (count > most) {
        most = count;
        chosen = i;
      }
    }
    return chosen;
  }

  void makePlace() {
    const uint8_t index = oldestOfBusiestAsker();
    const WaitingAnswer early = waiting_[index];
    removeAt(index);
    const KeptNextTarget kept;
    takeSlotOver(early);
  }

  void keep(const QuilPathPair* answer, const QuilAddress& asker, const QuilAddress& ackSource,
            uint8_t port) {
    if (!hasPlace()) makePlace();
    WaitingAnswer& kept = waiting_[count_++];
    // The GET's PATHs were read from its frame, so neither is too long.
    QUILPATH_Copy(answer->target, &kept.askerPath);
    QUILPATH_Copy(answer->source, &kept.objectPath);
    kept.asker = asker;
    kept.ackSource = ackSource;
    kept.port = port;
    const uint32_t now = TIMER_Ticks();
    kept.waitEnds = now + QUIL_SLOT_WAIT_TICKS;
    serveAt(kept.waitEnds, now);
  }

  WaitingAnswer waiting_[QUIL_ANSWERS_WAITING_MAX];
  uint8_t count_ = 0;
  // Whether the timer is armed, and the tick it runs at.
  bool serveArmed_ = false;
  uint32_t serveAt_ = 0;
};

AnswerQueue queue;

}  // namespace

uint8_t QUILANSWER_Send(const QuilPathPair* answer, const QuilAddress* asker,
                        const QuilAddress* ackSource, uint8_t port) {
  // The addresses may live in the engine's registry, which a send changes.
  const QuilAddress to = *asker;
  const QuilAddress from = *ackSource;
  return queue.send(answer, to, from, port);
}

void QUILANSWER_Init() {
  queue.clear();
  QUILXACT_InstallHooks(QuilXactHooks{AnswerQueue::giveUpSlot, AnswerQueue::slotFreed, &queue});
}

uint8_t QUILANSWER_WaitingFor(const QuilAddress* asker) { return queue.waitingFor(*asker); }

uint8_t QUILANSWER_WaitingCount() { return queue.count(); }

void QUILANSWER_Clear() { queue.clear(); }
