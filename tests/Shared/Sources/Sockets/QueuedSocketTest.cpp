// A connection whose writes never block: what the peer does not take waits
// and goes out when the select loop finds the socket writable; past its
// bound, or when a write fails, the connection is given up.
#include "QueuedSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SocketTestSupport.h"

namespace {
// More than a socket pair buffers, in a pattern that shows order.
std::string pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

TEST(QueuedSocketTest, KeepsWhatThePeerDoesNotTakeAndSendsItWhenWritable) {
  auto fds = makeSocketPair();
  CSocketManager manager;
  int calls = 0;
  CQueuedSocket* socket = new CQueuedSocket(fds.first, "queued", 8 * 1024 * 1024);
  socket->SetDataSink(new RecordingSink(socket, &calls));
  manager.AddConnection(socket);

  const std::string first = pattern(1024 * 1024);
  const std::string second = "and the rest\n";
  EXPECT_EQ(socket->Write(first.data(), static_cast<int>(first.size())), 0);
  EXPECT_EQ(socket->Write(second), 0);
  EXPECT_TRUE(socket->HasPendingOutput());

  std::string received;
  while (received.size() < first.size() + second.size()) {
    char buffer[65536];
    ssize_t count = recv(fds.second, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) received.append(buffer, static_cast<size_t>(count));
    manager.Wait(5);
    manager.Dispatch();
  }
  EXPECT_TRUE(received == first + second);
  EXPECT_FALSE(socket->HasPendingOutput());
  EXPECT_EQ(calls, 0);  // writability alone never calls the input handler
  close(fds.second);
}

TEST(QueuedSocketTest, GivesUpPastItsBoundAndIsDeletedAtItsNextInput) {
  auto fds = makeSocketPair();
  CSocketManager manager;
  int calls = 0;
  int destroyed = 0;
  CQueuedSocket* socket = new CQueuedSocket(fds.first, "bounded", 4096);
  socket->SetDataSink(new RecordingSink(socket, &calls, &destroyed));
  manager.AddConnection(socket);

  const std::string chunk = pattern(1024);
  int result = 0;
  for (int i = 0; i < 4096 && result == 0; ++i) {
    result = socket->Write(chunk.data(), static_cast<int>(chunk.size()));
  }
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(socket->givenUp());
  EXPECT_EQ(socket->GetStatus(), CSocket::kStatusWriteFailed);
  EXPECT_EQ(socket->Write("more\n"), 1);
  EXPECT_EQ(socket->pendingBytes(), 0u);

  // The shut-down descriptor reads as the end of the stream: the manager
  // deletes the socket without asking its sink.
  manager.Wait(1000);
  manager.Dispatch();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(calls, 0);
  close(fds.second);
}

// Whether the queue was filled before the socket was registered or after,
// the manager sends it once the peer reads.
TEST(QueuedSocketTest, OutputQueuedBeforeRegistrationGoesOutWhenWritable) {
  auto fds = makeSocketPair();
  CSocketManager manager;
  CQueuedSocket* socket = new CQueuedSocket(fds.first, "early", 8 * 1024 * 1024);
  int calls = 0;
  socket->SetDataSink(new RecordingSink(socket, &calls));
  const std::string text = pattern(1024 * 1024);
  EXPECT_EQ(socket->Write(text.data(), static_cast<int>(text.size())), 0);
  ASSERT_TRUE(socket->HasPendingOutput());
  manager.AddConnection(socket);

  std::string received;
  while (received.size() < text.size()) {
    char buffer[65536];
    ssize_t count = recv(fds.second, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) received.append(buffer, static_cast<size_t>(count));
    manager.Wait(5);
    manager.Dispatch();
  }
  EXPECT_TRUE(received == text);
  EXPECT_FALSE(socket->HasPendingOutput());
  manager.CheckInvariant();
  close(fds.second);
}

// Held writes leave together at the release: one packet on a packet socket.
TEST(QueuedSocketTest, HeldWritesLeaveInOneSendAtTheRelease) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  CQueuedSocket socket(fds[0], "held");
  char packet[256];
  socket.HoldOutput();
  for (const char* reply : {"S\n", "S 5\n", "E oops\n"}) EXPECT_EQ(socket.Write(reply), 0);
  EXPECT_EQ(recv(fds[1], packet, sizeof packet, MSG_DONTWAIT), -1);
  EXPECT_EQ(socket.pendingBytes(), 13u);
  socket.ReleaseOutput();
  const ssize_t count = recv(fds[1], packet, sizeof packet, MSG_DONTWAIT);
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(packet, static_cast<size_t>(count)), "S\nS 5\nE oops\n");
  EXPECT_EQ(socket.pendingBytes(), 0u);
  // Released: a write goes out at once again.
  EXPECT_EQ(socket.Write("S\n"), 0);
  EXPECT_EQ(recv(fds[1], packet, sizeof packet, MSG_DONTWAIT), 2);
  close(fds[1]);
}

// Held output counts against the bound only once the peer was offered it:
// more than the bound held for a reading peer goes out; a peer that stops
// reading is given up as without the hold.
TEST(QueuedSocketTest, HeldOutputPastTheBoundIsOfferedFirstThenGivenUp) {
  auto fds = makeSocketPair();
  const size_t kBound = 4096;
  CQueuedSocket socket(fds.first, "held bound", kBound);
  socket.HoldOutput();
  const std::string chunk = pattern(1024);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(socket.Write(chunk.data(), static_cast<int>(chunk.size())), 0);
  }
  EXPECT_FALSE(socket.givenUp());
  EXPECT_LE(socket.pendingBytes(), kBound);
  int result = 0;
  for (int i = 0; i < 4096 && result == 0; ++i) {
    result = socket.Write(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_LE(socket.pendingBytes(), kBound);
  }
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(socket.givenUp());
  socket.ReleaseOutput();
  EXPECT_EQ(socket.pendingBytes(), 0u);
  close(fds.second);
}

TEST(QueuedSocketTest, AGonePeerGivesUpWithoutASignal) {
  auto fds = makeSocketPair();
  CQueuedSocket socket(fds.first, "gone");
  close(fds.second);
  EXPECT_EQ(socket.Write("reply\n"), 1);
  EXPECT_TRUE(socket.givenUp());
}
}  // namespace
