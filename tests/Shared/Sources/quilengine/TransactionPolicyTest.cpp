// Who gives way when every transaction slot awaits an acknowledgement is a
// policy installed from above: without one a full table makes no room; an
// installed one is asked, with its owner, and hears of every slot of the
// table that frees, but not of the records acknowledgements are built in.
#include <gtest/gtest.h>

#include "MessageTestSupport.h"
#include "QuilAck.h"
#include "QuilMessage.h"
#include "QuilSet.h"
#include "QuilTransaction.h"

namespace {

const PATH kByte = pathOf({3});
const PATH kRemote = pathOf({7, 1});

QuilAddress target(uint8_t i) { return QuilAddress{1, 1, static_cast<uint8_t>(10 + i)}; }

struct RecordingPolicy {
  bool givesRoom = false;
  int roomAsked = 0;
  int slotsFreed = 0;
};

bool makeRoom(void* owner) {
  RecordingPolicy& policy = *static_cast<RecordingPolicy*>(owner);
  ++policy.roomAsked;
  if (!policy.givesRoom) return false;
  QUILXACT_Release(QUILXACT_Slot(0));
  return true;
}

void slotFreed(void* owner) { ++static_cast<RecordingPolicy*>(owner)->slotsFreed; }

class TransactionPolicyTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    QUILXACT_SetSlotWait(QUILXACT_NEVER_WAIT);
    installed_ = QUILXACT_InstallHooks(QuilXactHooks{});
  }
  void TearDown() override {
    QUILXACT_InstallHooks(installed_);
    MessageTest::TearDown();
  }
  static uint8_t sendTo(const QuilAddress& to) {
    const QuilPathPair pair = {&kRemote, &kByte};
    return QUILSET_SendTo(&pair, nullptr, 0, &to, 0);
  }

  QuilXactHooks installed_{};
};

TEST_F(TransactionPolicyTest, AFullTableAsksTheInstalledPolicyForRoomAndTellsItOfFreedSlots) {
  for (uint8_t i = 0; i < QUIL_XACT_COUNT; ++i) ASSERT_EQ(sendTo(target(i)), QUILSET_OK);
  const QuilAddress late = target(QUIL_XACT_COUNT);
  EXPECT_EQ(sendTo(late), QUILSET_NO_SLOT) << "no policy, no room";

  RecordingPolicy policy;
  QUILXACT_InstallHooks(QuilXactHooks{makeRoom, slotFreed, &policy});
  EXPECT_EQ(sendTo(late), QUILSET_NO_SLOT);
  EXPECT_EQ(policy.roomAsked, 1);
  policy.givesRoom = true;
  EXPECT_EQ(sendTo(late), QUILSET_OK) << "in the slot the policy gave up";
  EXPECT_EQ(policy.roomAsked, 2);
  EXPECT_EQ(policy.slotsFreed, 1);

  receive(0, kOwn, target(1), QUILMSG_ACK, ackBody(QUILACK_SEGMENT));
  EXPECT_EQ(policy.slotsFreed, 2) << "an acknowledged SET ends";
  ASSERT_EQ(QUILACK_SendTo(QUILACK_SEGMENT, 0, &kPeer, &kOwn), QUIL_OK);
  EXPECT_EQ(policy.slotsFreed, 2) << "an acknowledgement's record is no slot of the table";
}

}  // namespace
