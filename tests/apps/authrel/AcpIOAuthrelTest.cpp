// The relay client end to end: authrel on the simulated coprocessor answers
// the device-id request and the module's register-230 requests.
#include <gtest/gtest.h>

#include "AcpTestOwner.h"
#include "AuthrelHarness.h"
#include "BcReg.h"
#include "ProgramTestUtil.h"
#include "SocketManager.h"

namespace {

class AcpIOAuthrel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BcReg::initCount() == 0) BcReg::init();
    ASSERT_TRUE(authrel_.start()) << authrel_.err();
    acp_ = new AcpIO(&owner_, "127.0.0.1", AcpIO::kPort);
    manager_.AddConnection(acp_);
  }

  // Runs the select loop until the bridge has answered this often.
  bool waitForAnswers(size_t count) {
    const long long deadline = nowMs() + 5000;
    while (owner_.deviceIdReplies.size() + owner_.toModule.size() < count && nowMs() < deadline) {
      manager_.Wait(50);
      manager_.Dispatch();
    }
    return owner_.deviceIdReplies.size() + owner_.toModule.size() == count;
  }

  AuthrelHarness authrel_;
  CSocketManager manager_;
  AcpIO* acp_ = nullptr;  // owned by the manager
  AcpTestOwner owner_;
};

TEST_F(AcpIOAuthrel, TheDeviceIdReachesTheHookAndRepliesGoBackToTheModule) {
  ASSERT_EQ(acp_->requestDeviceId(), 0);
  ASSERT_TRUE(waitForAnswers(1)) << authrel_.out();
  EXPECT_EQ(owner_.deviceIdReplies[0], (Bytes{0x06, 0x78, 0x56, 0x34, 0x12}));

  // The module asks for the coprocessor's information, then for a signature.
  const uint8_t getInfo[] = {0x01};
  ASSERT_EQ(acp_->sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_ACP_ACCESS, getInfo, 1)), 0);
  Bytes challenge(20, 0x5A);
  challenge.insert(challenge.begin(), 0x03);
  ASSERT_EQ(acp_->sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_ACP_ACCESS, challenge.data(),
                                static_cast<int>(challenge.size()))),
            0);
  ASSERT_TRUE(waitForAnswers(3)) << authrel_.out();

  const BcCmd& info = owner_.toModule[0];
  EXPECT_EQ(info.getType(), BC_CMD_LONG_WRITE);
  EXPECT_EQ(info.getReg(), BC_REG_ACP_ACCESS);
  ASSERT_EQ(info.getLength(), 10 + 300);  // type, status, id, version, length, certificate
  EXPECT_EQ(Bytes(info.getData(), info.getData() + 6), (Bytes{0x02, 0x01, 0x78, 0x56, 0x34, 0x12}));

  const BcCmd& signature = owner_.toModule[1];
  ASSERT_EQ(signature.getLength(), 2 + 128);
  EXPECT_EQ(signature.getData0(), 0x04);
  EXPECT_EQ(signature.getData1(), 0x01);
  EXPECT_EQ(owner_.deviceIdReplies.size(), 1u);

  // authrel goes away: the client reports it once and is removed.
  authrel_.stop();
  const long long deadline = nowMs() + 5000;
  while (owner_.closed == 0 && nowMs() < deadline) {
    manager_.Wait(50);
    manager_.Dispatch();
  }
  EXPECT_EQ(owner_.closed, 1);
}

}  // namespace
