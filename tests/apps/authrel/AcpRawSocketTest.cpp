// Connections on their own, over socket pairs, served as authrel's loop
// serves them: the select loop, then one request at the chip.
#include "AcpRawSocket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "AcpDevice.h"
#include "AcpTurns.h"
#include "SimAcpChip.h"
#include "SocketManager.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kDeviceIdRequest = {0xF1, 0x00, 0x05, 0x00, 0x05};
constexpr size_t kDeviceIdReplyLength = 9;

Bytes repeated(const Bytes& request, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), request.begin(), request.end());
  return all;
}

// What a client has received so far.
Bytes receivedBy(int fd) {
  Bytes all;
  uint8_t buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) all.insert(all.end(), buffer, buffer + n);
  return all;
}

class AcpRawSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimAcpConfig config;
    config.certificateLength = 1014;
    simAcpConfigure(config);
    acpOpen(theAcpDevice);
    cerrBuffer_ = std::cerr.rdbuf(nullptr);  // the chip values' dumps
  }
  void TearDown() override {
    std::cerr.rdbuf(cerrBuffer_);
    std::cerr.clear();
    for (int fd : clients_) close(fd);
    simAcpConfigure(SimAcpConfig());
    theAcpDevice = AcpDevice();
  }
  // A connection the manager owns; the client's end.
  int connect(AcpRawSocket** connection = nullptr) {
    int fds[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    AcpRawSocket* socket = new AcpRawSocket(fds[0], turns_);
    manager_.AddConnection(socket);
    if (connection != nullptr) *connection = socket;
    clients_.push_back(fds[1]);
    return fds[1];
  }
  // One pass of authrel's loop.
  void pass() {
    manager_.Wait(0);
    manager_.Dispatch();
    turns_.serveOne();
  }

  AcpTurns turns_;  // outlives the connections
  CSocketManager manager_;
  std::vector<int> clients_;
  std::streambuf* cerrBuffer_ = nullptr;
};

TEST_F(AcpRawSocketTest, AClientThatStopsReadingIsDroppedAndHoldsOnlyABoundedQueue) {
  AcpRawSocket* connection = nullptr;
  const int client = connect(&connection);
  const int other = connect();
  // Far more replies than the socket buffers and the connection's bound hold.
  const Bytes info = repeated({0xF1, 0x00, 0x05, 0x00, 0x01}, 1000);
  ASSERT_EQ(static_cast<ssize_t>(info.size()), write(client, info.data(), info.size()));
  const auto before = std::chrono::steady_clock::now();
  bool dropped = false;
  for (int i = 0; i < 2000 && !dropped; ++i) {
    pass();
    pollfd end = {client, POLLRDHUP, 0};
    dropped = poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP));
    if (!dropped) {
      EXPECT_LE(connection->queuedRequests(), AcpRawSocket::kMaxQueuedRequests);
    }
  }
  EXPECT_TRUE(dropped);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  // The other client is served as before.
  ASSERT_EQ(5, write(other, kDeviceIdRequest.data(), kDeviceIdRequest.size()));
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(kDeviceIdReplyLength, receivedBy(other).size());
}

TEST_F(AcpRawSocketTest, EveryQueuedRequestIsAnsweredInOrder) {
  const int client = connect();
  const Bytes requests = repeated(kDeviceIdRequest, 10);
  ASSERT_EQ(static_cast<ssize_t>(requests.size()), write(client, requests.data(), requests.size()));
  for (int i = 0; i < 30; ++i) pass();
  EXPECT_EQ(10 * kDeviceIdReplyLength, receivedBy(client).size()) << "none lost to the bound";
}

TEST_F(AcpRawSocketTest, AClosedClientEndsTheConnection) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  AcpRawSocket socket(fds[0], turns_);
  close(fds[1]);
  EXPECT_EQ(0, socket.HandleInput(manager_));
}

// A connection that records when its requests run.
class RecordingQueue : public AcpRequestQueue {
 public:
  RecordingQueue(char name, int requests, std::string& order)
      : name_(name), requests_(requests), order_(order) {}
  void serveNext() override {
    --requests_;
    order_ += name_;
  }
  bool hasRequest() const override { return requests_ > 0; }
  void more(int requests) { requests_ += requests; }

 private:
  char name_;
  int requests_;
  std::string& order_;
};

TEST(AcpTurns, TheConnectionServedLeastRecentlyGoesFirst) {
  std::string order;
  RecordingQueue a('a', 3, order), b('b', 1, order), c('c', 2, order);
  AcpTurns turns;
  turns.add(&a);
  turns.add(&b);
  turns.add(&a);  // already waiting
  turns.serveOne();
  turns.add(&c);  // arrives after a had its turn: before a's next
  while (!turns.idle()) turns.serveOne();
  EXPECT_EQ("abcaca", order);

  // A connection that goes loses its turns; one with nothing left leaves.
  order.clear();
  a.more(2);
  b.more(1);
  turns.add(&a);
  turns.add(&b);
  turns.remove(&a);
  while (!turns.idle()) turns.serveOne();
  EXPECT_EQ("b", order);
}

TEST(AcpTurns, AConnectionThatRefillsBetweenTurnsDoesNotStarveAnother) {
  std::string order;
  RecordingQueue a('a', 1, order), b('b', 3, order);
  AcpTurns turns;
  turns.add(&a);
  turns.add(&b);
  for (int i = 0; i < 4; ++i) {
    turns.serveOne();
    // Each reply of a is followed by its next request before the next turn.
    if (!a.hasRequest()) {
      a.more(1);
      turns.add(&a);
    }
  }
  EXPECT_EQ("abab", order);
}

}  // namespace
