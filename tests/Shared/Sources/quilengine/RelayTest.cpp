// Which received frames go on between the two ends of a relay, under each
// program's rule.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QuilRelay.h"

namespace {

// A table of cases asks, from a frame's header alone, whether the frame stays here or which end of
// the relay it goes on to. Both relays join ports 0 and 1 and differ only in their rule. The own
// address and the event filter are engine-wide state and must be set before the first case.
const QuilAddress kOwn = {0, 0, 116};
const QuilRelay kKeepsOwn = {{0, 1}, QUILRELAY_KEEPS_OWN_ADDRESS};
const QuilRelay kKeepsAccepted = {{0, 1}, QUILRELAY_KEEPS_ACCEPTED};

// Takes every event, and otherwise only the own address.
uint8_t acceptEvents(const QuilAddress*, uint8_t) { return 1; }

// Builds only the eight header bytes: start, target, a fixed source and the type. No body follows,
// so the decision may not read further.
Bytes headerOf(const QuilAddress& target, uint8_t type) {
  return {QUIL_FRAME_START, target.controller, target.zone, target.keypad, 0, 125, 1, type};
}

TEST(Relay, EachRuleKeepsItsFramesAndSendsTheRestToTheOtherEnd) {
  resetEngine();
  QUILADDR_SetOwnAddress(&kOwn);
  QUILADDR_SetEventFilterHook(acceptEvents);
  const QuilAddress other = {0, 3, 5};
  struct Case {
    const char* name;
    const QuilRelay& relay;
    uint8_t from;
    Bytes header;
    uint8_t to;
  } cases[] = {
      {"own address stays", kKeepsOwn, 1, headerOf(kOwn, QUILMSG_SET), QUILRELAY_NONE},
      {"another device: link to bus", kKeepsOwn, 0, headerOf(other, QUILMSG_SET), 1},
      {"another device: bus to link", kKeepsOwn, 1, headerOf(other, QUILMSG_SET), 0},
      {"an event the filter takes still goes on", kKeepsOwn, 1, headerOf(other, QUILMSG_EVENT), 0},
      {"accepted by the filter stays", kKeepsAccepted, 0, headerOf(other, QUILMSG_EVENT),
       QUILRELAY_NONE},
      {"refused by the filter goes on", kKeepsAccepted, 0, headerOf(other, QUILMSG_SET), 1},
      {"from neither end", kKeepsOwn, 2, headerOf(other, QUILMSG_SET), QUILRELAY_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QUILRELAY_Destination(c.relay, c.from, c.header.data()), c.to);
  }
  // The hook would otherwise stay installed for tests that run later.
  QUILADDR_SetEventFilterHook(nullptr);
}

}  // namespace
