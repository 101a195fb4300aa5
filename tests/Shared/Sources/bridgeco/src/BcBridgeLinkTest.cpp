// The way back of a bridge link: quiet tries at growing pauses while the
// bridge refuses, a new socket when it takes the link, the pauses from the
// start after that. Time is the software clock ticked by hand.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "BcBridgeLink.h"
#include "Socket.h"
#include "SocketManager.h"
#include "Timer.h"

namespace {

using Link = BcBridgeLink<CSocket>;

// A bridge that refuses a number of tries, then takes the link (one end of
// a socket pair). Plain functions open a link, so its record is the
// process's.
struct FakeBridge {
  struct Try {
    unsigned tick;
    std::string where;
    bool reported;
  };
  static unsigned now;
  static int refusals;
  static std::vector<Try> tries;
  static std::vector<int> otherEnds;

  static int open(const std::string& host, int port, bool reportFailure) {
    tries.push_back({now, host + ":" + std::to_string(port), reportFailure});
    if (refusals > 0) {
      --refusals;
      return Link::kNoLink;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return Link::kNoLink;
    otherEnds.push_back(ends[1]);
    return ends[0];
  }
};
unsigned FakeBridge::now = 0;
int FakeBridge::refusals = 0;
std::vector<FakeBridge::Try> FakeBridge::tries;
std::vector<int> FakeBridge::otherEnds;

class BcBridgeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMER_Init();
    FakeBridge::now = 0;
    FakeBridge::refusals = 0;
    FakeBridge::tries.clear();
    FakeBridge::otherEnds.clear();
  }
  void TearDown() override {
    for (int end : FakeBridge::otherEnds) close(end);
  }
  // The software clock moves on; the timers that fall due run.
  static void tick(unsigned ticks) {
    for (unsigned i = 0; i < ticks; ++i) {
      ++FakeBridge::now;
      TIMER_Tick();
      TIMER_MainTimerUpdate();
    }
  }
  // A link to the fake bridge whose user records the sockets it makes and
  // when the link comes back.
  std::unique_ptr<Link> makeLink() {
    auto link = std::make_unique<Link>(
        &FakeBridge::open,
        [this](int fd) {
          carried_.push_back(new CSocket(fd, "bridge link"));
          return carried_.back();
        },
        [this] { restored(); });
    latest_ = link.get();
    return link;
  }
  void restored() {
    restoredAt_.push_back(FakeBridge::now);
    lostWhenRestored_ = latest_->isLost();
  }
  // A link running on a first socket, as the program attaches it.
  void attach(Link& link) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    FakeBridge::otherEnds.push_back(ends[1]);
    link.attach(manager_, new CSocket(ends[0], "first"), "bridge-host", 9680);
  }
  std::vector<unsigned> tryTicks() const {
    std::vector<unsigned> ticks;
    for (const FakeBridge::Try& attempt : FakeBridge::tries) ticks.push_back(attempt.tick);
    return ticks;
  }

  CSocketManager manager_;
  std::vector<CSocket*> carried_;  // owned by the manager
  std::vector<unsigned> restoredAt_;
  bool lostWhenRestored_ = true;
  const Link* latest_ = nullptr;
};

}  // namespace

// Refused at 0.5 s and 1.5 s, taken at 3.5 s; lost again, the first try is
// 0.5 s later once more. Every try goes to the attached bridge and reports
// nothing.
TEST_F(BcBridgeLinkTest, TriesAtGrowingPausesUntilTakenThenStartsOver) {
  std::unique_ptr<Link> link = makeLink();
  attach(*link);
  EXPECT_FALSE(link->isLost());
  FakeBridge::refusals = 2;
  link->lost();
  link->lost();  // told twice, tried as once
  EXPECT_TRUE(link->isLost());
  tick(BcLinkRetry::kFirstPause * 7);
  EXPECT_EQ(tryTicks(), (std::vector<unsigned>{50, 150, 350}));
  EXPECT_EQ(restoredAt_, std::vector<unsigned>{350});
  EXPECT_FALSE(lostWhenRestored_);
  EXPECT_FALSE(link->isLost());
  ASSERT_EQ(carried_.size(), 1u);
  EXPECT_EQ(link->socket(), carried_.back());
  for (const FakeBridge::Try& attempt : FakeBridge::tries) {
    EXPECT_EQ(attempt.where, "bridge-host:9680");
    EXPECT_FALSE(attempt.reported);
  }

  FakeBridge::tries.clear();
  const unsigned lostAt = FakeBridge::now;
  link->lost();
  tick(BcLinkRetry::kFirstPause);
  EXPECT_EQ(tryTicks(), std::vector<unsigned>{lostAt + BcLinkRetry::kFirstPause});
  ASSERT_EQ(carried_.size(), 2u);
  EXPECT_EQ(link->socket(), carried_.back());
}

// A link that was never attached goes nowhere: it is marked lost and tries
// nothing; a link that goes stops trying.
TEST_F(BcBridgeLinkTest, ALinkNotAttachedOrGoneTriesNothing) {
  std::unique_ptr<Link> unattached = makeLink();
  unattached->lost();
  EXPECT_TRUE(unattached->isLost());
  {
    std::unique_ptr<Link> attached = makeLink();
    attach(*attached);
    attached->lost();
  }
  tick(BcLinkRetry::kLongestPause);
  EXPECT_TRUE(FakeBridge::tries.empty());
  EXPECT_TRUE(carried_.empty());
}
