// The select loop: which sockets Dispatch serves, and what it deletes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Pipe.h"
#include "PowerSignals.h"
#include "SocketManager.h"
#include "SocketTestSupport.h"

namespace {
// Sockets on socket pairs, registered with one manager; the test keeps the
// peers and can make any socket readable.
class DispatchTest : public ::testing::Test {
 protected:
  static const int kSockets = 3;

  void SetUp() override {
    for (int i = 0; i < kSockets; ++i) addSocket();
  }
  void TearDown() override {
    for (int peer : peers_) {
      if (peer >= 0) close(peer);
    }
  }

  CSocket* addSocket(RecordingSink::Behaviour behaviour = {}) {
    auto fds = makeSocketPair();
    int index = static_cast<int>(sockets_.size());
    calls_.push_back(0);
    destroyed_.push_back(0);
    sockets_.push_back(nullptr);
    peers_.push_back(fds.second);
    behaviours_.push_back(behaviour);
    CSocket* socket = makeRecordedSocket(
        fds.first, "s" + std::to_string(index), &calls_[index], &destroyed_[index],
        [this, index](CSocket& s, CSocketManager& m) {
          if (behaviours_[index]) return behaviours_[index](s, m);
          return RecordingSink::drainOrClose(s);
        });
    sockets_[index] = socket;
    manager_.AddConnection(socket);
    return socket;
  }

  void makeReadable(int index) { ASSERT_EQ(write(peers_[index], "x", 1), 1); }

  // One pass, and the whole bookkeeping checked after it.
  void waitAndDispatch() {
    manager_.Wait(1000);
    manager_.Dispatch();
    manager_.CheckInvariant();
  }

  // Sized up front so the sinks' pointers into them stay valid.
  DispatchTest() {
    calls_.reserve(16);
    destroyed_.reserve(16);
  }

  std::vector<CSocket*> sockets_;
  std::vector<int> peers_;
  std::vector<int> calls_;
  std::vector<int> destroyed_;
  std::vector<RecordingSink::Behaviour> behaviours_;
  // Last, so it deletes its sockets (and their sinks, which count into the
  // vectors above) first.
  CSocketManager manager_;
};

TEST_F(DispatchTest, ServesOnlyReadableSocketsOncePerDispatch) {
  makeReadable(0);
  makeReadable(2);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{1, 0, 1}));
  manager_.Dispatch();  // nothing new reported
  EXPECT_EQ(calls_, (std::vector<int>{1, 0, 1}));
}

// Whatever order they became ready in, and whatever descriptors they got, the
// ready sockets are served in the order they were registered.
TEST_F(DispatchTest, ReadySocketsAreServedInTheOrderTheyWereRegistered) {
  std::vector<int> served;
  auto recordOrder = [&served](int index) {
    return [&served, index](CSocket& s, CSocketManager&) {
      served.push_back(index);
      return RecordingSink::drainOrClose(s);
    };
  };
  // Socket 3 takes socket 0's descriptor, the lowest.
  const int freed = sockets_[0]->GetSocketFD();
  manager_.RemoveConnection(sockets_[0]);
  CSocket* latest = addSocket(recordOrder(3));
  ASSERT_EQ(latest->GetSocketFD(), freed);
  for (int index : {1, 2}) behaviours_[index] = recordOrder(index);
  for (int index : {3, 2, 1}) makeReadable(index);
  waitAndDispatch();
  EXPECT_EQ(served, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchTest, HandlerThatRemovesItsOwnSocketAndReturnsNonZeroLeavesTheOthersServed) {
  behaviours_[1] = [](CSocket& s, CSocketManager& m) {
    m.RemoveConnection(&s);
    return 1;
  };
  for (int index : {0, 1, 2}) makeReadable(index);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(destroyed_, (std::vector<int>{0, 1, 0}));
  makeReadable(2);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{1, 1, 2}));
}

TEST_F(DispatchTest, HandlerReturningZeroDeletesExactlyItsSocketAndTheNextIsStillServed) {
  behaviours_[0] = [](CSocket&, CSocketManager&) { return 0; };
  makeReadable(0);
  makeReadable(1);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(destroyed_, (std::vector<int>{1, 0, 0}));
  makeReadable(1);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{1, 2, 0}));
}

TEST_F(DispatchTest, PeerCloseMakesTheSocketGo) {
  close(peers_[1]);
  peers_[1] = -1;
  waitAndDispatch();
  EXPECT_EQ(destroyed_, (std::vector<int>{0, 1, 0}));
}

TEST_F(DispatchTest, RemovingAnotherSocketRestartsWithoutServingAnyoneTwice) {
  // Socket 1 removes socket 2, which is ready too: 2 must not be served, and
  // 0 (served before the restart) must not be served again.
  behaviours_[1] = [this](CSocket& s, CSocketManager& m) {
    m.RemoveConnection(sockets_[2]);
    return RecordingSink::drainOrClose(s);
  };
  makeReadable(0);
  makeReadable(1);
  makeReadable(2);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(destroyed_, (std::vector<int>{0, 0, 1}));
}

TEST_F(DispatchTest, RemovedDescriptorReusedInTheSameDispatchIsNotServed) {
  // Socket 0 removes the ready socket 2 and registers a new socket on the
  // descriptor just freed; the new one has no input and must not be served.
  int reusedCalls = 0;
  int fdOfRemoved = sockets_[2]->GetSocketFD();
  behaviours_[0] = [&](CSocket& s, CSocketManager& m) {
    m.RemoveConnection(sockets_[2]);
    auto fds = makeSocketPair();
    peers_.push_back(fds.second);
    EXPECT_EQ(dup2(fds.first, fdOfRemoved), fdOfRemoved);
    close(fds.first);
    m.AddConnection(makeRecordedSocket(fdOfRemoved, "new", &reusedCalls, nullptr,
                                       [](CSocket&, CSocketManager&) { return 1; }));
    return RecordingSink::drainOrClose(s);
  };
  makeReadable(0);
  makeReadable(2);
  waitAndDispatch();
  EXPECT_EQ(destroyed_[2], 1);
  EXPECT_EQ(reusedCalls, 0);
}

TEST_F(DispatchTest, SocketRegisteredDuringDispatchWaitsForTheNextWait) {
  int newCalls = 0;
  int newPeer = -1;
  behaviours_[0] = [&](CSocket& s, CSocketManager& m) {
    auto fds = makeSocketPair();
    newPeer = fds.second;
    peers_.push_back(fds.second);
    EXPECT_EQ(write(newPeer, "x", 1), 1);  // readable at once
    m.AddConnection(makeRecordedSocket(fds.first, "new", &newCalls));
    return RecordingSink::drainOrClose(s);
  };
  makeReadable(0);
  waitAndDispatch();
  EXPECT_EQ(newCalls, 0);
  behaviours_[0] = {};
  waitAndDispatch();
  EXPECT_EQ(newCalls, 1);
}

void ignoreSignal(int) {}

TEST_F(DispatchTest, WaitInterruptedByASignalServesNothing) {
  // A pipe that select did not report would read 0 bytes and be deleted.
  CNullPipe* pipe = new CNullPipe("quiet pipe");
  manager_.AddConnection(pipe);

  struct sigaction action = {};
  action.sa_handler = ignoreSignal;
  struct sigaction previous;
  sigaction(SIGUSR1, &action, &previous);
  pthread_t waiter = pthread_self();
  std::thread interrupter([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(waiter, SIGUSR1);
  });
  auto start = std::chrono::steady_clock::now();
  manager_.Wait(2000);
  auto waited = std::chrono::steady_clock::now() - start;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  manager_.Dispatch();
  EXPECT_EQ(calls_, (std::vector<int>{0, 0, 0}));
  // The pipe is still registered: writing to it gets it served and drained.
  ASSERT_EQ(write(pipe->GetWriteFD(), "!", 1), 1);
  waitAndDispatch();
  EXPECT_EQ(readable(pipe->GetSocketFD()), 0);
}

TEST_F(DispatchTest, StoppedSocketIsNotServedButStaysOwned) {
  // A closed peer keeps a socket readable for ever; once it stops reading,
  // the loop neither serves it nor wakes for it.
  behaviours_[1] = [](CSocket& s, CSocketManager& m) {
    m.StopReading(&s);
    return 1;
  };
  close(peers_[1]);
  peers_[1] = -1;
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{0, 1, 0}));
  auto start = std::chrono::steady_clock::now();
  manager_.Wait(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  manager_.Dispatch();
  makeReadable(2);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(destroyed_, (std::vector<int>{0, 0, 0}));
  manager_.CheckInvariant();
  manager_.RemoveConnection(sockets_[1]);
  EXPECT_EQ(destroyed_, (std::vector<int>{0, 1, 0}));
}

// A socket stopped while it had bytes to read (a handler that holds its
// peer off for a while) keeps them unread, and the loop does not wake for
// them; resumed, it is served from the next wait on, with what came
// meanwhile. Resuming a socket that reads changes nothing.
TEST_F(DispatchTest, AResumedSocketIsServedWithTheInputThatWaited) {
  bool holding = true;
  behaviours_[1] = [&holding](CSocket& s, CSocketManager& m) {
    if (!holding) return RecordingSink::drainOrClose(s);
    m.StopReading(&s);
    return 1;
  };
  makeReadable(1);
  waitAndDispatch();
  makeReadable(1);
  auto start = std::chrono::steady_clock::now();
  manager_.Wait(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  manager_.Dispatch();
  EXPECT_EQ(calls_, (std::vector<int>{0, 1, 0}));

  holding = false;
  manager_.ResumeReading(sockets_[1]);
  manager_.ResumeReading(sockets_[2]);
  manager_.CheckInvariant();
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{0, 2, 0}));
  EXPECT_EQ(readable(sockets_[1]->GetSocketFD()), 0) << "what waited was read";
  makeReadable(2);
  waitAndDispatch();
  EXPECT_EQ(calls_, (std::vector<int>{0, 2, 1}));
}

// A sink that holds input it serves one unit a pass, reading nothing.
class BacklogSink : public IDataSink {
 public:
  explicit BacklogSink(int units) : units_(units) {}
  int HandleInput(CSocketManager&) override {
    --units_;
    ++calls;
    return 1;
  }
  bool HasPendingInput() const override { return units_ > 0; }
  int calls = 0;

 private:
  int units_;
};

TEST_F(DispatchTest, HeldInputIsServedEveryPassWithoutNewBytesAndTheWaitDoesNotBlock) {
  auto fds = makeSocketPair();
  peers_.push_back(fds.second);
  CSocket* socket = new CSocket(fds.first, "backlog");
  BacklogSink* sink = new BacklogSink(3);
  socket->SetDataSink(sink, true);
  manager_.AddConnection(socket);
  makeReadable(1);
  for (int pass = 1; pass <= 3; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    manager_.Wait(2000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    manager_.Dispatch();
    EXPECT_EQ(sink->calls, pass);
  }
  // The readable socket was served beside it, once.
  EXPECT_EQ(calls_, (std::vector<int>{0, 1, 0}));

  // Nothing held any more: the wait blocks again.
  const auto start = std::chrono::steady_clock::now();
  manager_.Wait(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  manager_.Dispatch();
  EXPECT_EQ(sink->calls, 3);
}

TEST_F(DispatchTest, WaitTimesOutWithNothingReady) {
  auto start = std::chrono::steady_clock::now();
  manager_.Wait(50);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(45));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  manager_.Dispatch();
  EXPECT_EQ(calls_, (std::vector<int>{0, 0, 0}));
}

volatile sig_atomic_t usr1Handled = 0;
void countUsr1(int) { usr1Handled = usr1Handled + 1; }

// A loop that keeps a signal blocked while it works lets it in only while it
// waits: a signal that came during the work stays pending through a wait
// without the mask, ends the first wait with it at once (its handler runs
// there) and is blocked again once the wait is over.
TEST(SocketManagerTest, WaitSignalMaskLetsBlockedSignalsInOnlyWhileWaiting) {
  ChildResult result = runInChild([] {
    struct sigaction action = {};
    action.sa_handler = countUsr1;
    sigaction(SIGUSR1, &action, nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigset_t waitMask;
    blockSignalsOutsideWaits(signals, &waitMask);
    CSocketManager manager;
    raise(SIGUSR1);
    const bool pendingInWork = usr1Handled == 0;
    manager.Wait(30);
    const bool pendingWithoutMask = usr1Handled == 0;
    manager.SetWaitSignalMask(&waitMask);
    auto start = std::chrono::steady_clock::now();
    manager.Wait(5000);
    const bool interrupted = std::chrono::steady_clock::now() - start < std::chrono::seconds(2);
    const bool handledInWait = usr1Handled == 1;
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    const bool blockedAgain = sigismember(&now, SIGUSR1) == 1;
    printf(
        "pendingInWork=%d pendingWithoutMask=%d interrupted=%d handledInWait=%d blockedAgain=%d\n",
        pendingInWork, pendingWithoutMask, interrupted, handledInWait, blockedAgain);
    fflush(stdout);
    _exit(pendingInWork && pendingWithoutMask && interrupted && handledInWait && blockedAgain ? 0
                                                                                              : 1);
  });
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

TEST(SocketManagerTest, DestructorDeletesEveryRegisteredSocket) {
  int calls = 0;
  int destroyed = 0;
  std::vector<int> peers;
  {
    CSocketManager manager;
    for (int i = 0; i < 3; ++i) {
      auto fds = makeSocketPair();
      peers.push_back(fds.second);
      manager.AddConnection(makeRecordedSocket(fds.first, "s", &calls, &destroyed));
    }
  }
  EXPECT_EQ(destroyed, 3);
  for (int peer : peers) close(peer);
}

TEST(SocketManagerTest, RemoveConnectionDeletesTheSocket) {
  int calls = 0;
  int destroyed = 0;
  CSocketManager manager;
  auto fds = makeSocketPair();
  CSocket* socket = makeRecordedSocket(fds.first, "s", &calls, &destroyed);
  manager.AddConnection(socket);
  manager.RemoveConnection(socket);
  EXPECT_EQ(destroyed, 1);
  close(fds.second);
}

TEST(SocketManagerDeathTest, RegistrationMistakesStopTheProcess) {
  EXPECT_DEATH(
      {
        CSocketManager first;
        CSocketManager second;
        auto fds = makeSocketPair();
        CSocket* socket = new CSocket(fds.first, "twice");
        first.AddConnection(socket);
        second.AddConnection(socket);
      },
      "Attempted to add a socket to a SocketManager when it is already attached to a "
      "SocketManager");
  EXPECT_DEATH(
      {
        CSocketManager manager;
        auto fds = makeSocketPair();
        CSocket socket(fds.first, "stranger");
        manager.RemoveConnection(&socket);
      },
      "tried to remove a Socket which wasn't connected to this SocketManager");
  EXPECT_DEATH(
      {
        CSocketManager manager;
        manager.AddConnection(nullptr);
      },
      "ValidPtr\\( socketHandler \\)");
}
}  // namespace
