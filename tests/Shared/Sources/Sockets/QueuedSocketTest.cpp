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

TEST(QueuedSocketTest, AGonePeerGivesUpWithoutASignal) {
  auto fds = makeSocketPair();
  CQueuedSocket socket(fds.first, "gone");
  close(fds.second);
  EXPECT_EQ(socket.Write("reply\n"), 1);
  EXPECT_TRUE(socket.givenUp());
}
}  // namespace
