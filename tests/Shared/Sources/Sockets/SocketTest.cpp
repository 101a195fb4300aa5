// The CSocket base: reads, line reads, writes and their soft failures.
#include "Socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "SocketManager.h"
#include "SocketTestSupport.h"

namespace {
// A CSocket on one end of a socket pair; the test holds the other end.
class SocketPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fds = makeSocketPair();
    ASSERT_GE(fds.first, 0);
    socket_ = new CSocket(fds.first, "pair");
    peer_ = fds.second;
  }
  void TearDown() override {
    delete socket_;
    if (peer_ >= 0) close(peer_);
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void peerSends(const std::string& text) {
    ASSERT_EQ(write(peer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closePeer() {
    close(peer_);
    // The -1 tells TearDown that the descriptor is already closed.
    peer_ = -1;
  }

  CSocket* socket_ = nullptr;
  int peer_ = -1;
};

TEST(SocketTest, ReadLineStopsAtTheTerminatorTheLimitOrTheEndOfStream) {
  struct Case {
    const char* input;
    int maxLength;
    bool closeAfter;
    const char* stored;
  };
  // With limit 5, "abcdefg" stores five characters and puts the NUL at index 5, so a caller's
  // buffer needs maxLength + 1 bytes. Limit 0 reads nothing but still writes the NUL.
  const Case cases[] = {
      {"ab\ncd", 5, false, "ab\n"},  // the terminator is stored and counted
      {"abcdefg", 5, false, "abcde"},
      {"xy", 5, true, "xy"},  // end of stream
      {"z\n", 0, false, ""},
  };
  for (const Case& c : cases) {
    auto fds = makeSocketPair();
    CSocket socket(fds.first, "line");
    ASSERT_EQ(write(fds.second, c.input, strlen(c.input)), static_cast<ssize_t>(strlen(c.input)));
    // Bytes written before the close stay readable, so ReadLine gets "xy" first and then the end
    // of stream. In the other cases the peer stays open, and a ReadLine that missed its stop would
    // block.
    if (c.closeAfter) close(fds.second);
    char buffer[16];
    // The filler shows a write past the NUL: the byte after it must still be X.
    memset(buffer, 'X', sizeof buffer);
    int stored = socket.ReadLine(buffer, c.maxLength, '\n');
    EXPECT_EQ(stored, static_cast<int>(strlen(c.stored))) << c.input;
    EXPECT_EQ(std::string(buffer, stored), c.stored) << c.input;
    EXPECT_EQ(buffer[stored], '\0') << c.input;  // a NUL follows the last stored byte
    EXPECT_EQ(buffer[stored + 1], 'X') << c.input;
    if (!c.closeAfter) close(fds.second);
  }
}

TEST_F(SocketPairTest, ReadsOnANonBlockingSocketWithNothingLeftEndQuietly) {
  int fd = socket_->GetSocketFD();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buffer[16];
  // With the peer still open, an empty non-blocking read gives 0, the same value as end of stream.
  // ReadWaiting is the call that separates the two.
  EXPECT_EQ(socket_->Read(buffer, sizeof buffer), 0);
  peerSends("ab");  // a partial line
  EXPECT_EQ(socket_->ReadLine(buffer, 10, '\n'), 2);
  EXPECT_STREQ(buffer, "ab");
}

TEST_F(SocketPairTest, ReadReturnsWhatArrivedAndZeroAtEndOfStream) {
  peerSends("12345");
  EXPECT_EQ(socket_->BytesAvailable(), 5);
  char buffer[8];
  // Read does not wait to fill the 8 bytes; it returns the 5 that are there.
  EXPECT_EQ(socket_->Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "12345");
  closePeer();
  EXPECT_EQ(socket_->BytesAvailable(), 0);
  EXPECT_EQ(socket_->Read(buffer, sizeof buffer), 0);
}

// On a blocking socket, as the loop's sockets are: nothing waiting is told
// apart from the peer's close, and neither waits.
TEST_F(SocketPairTest, ReadWaitingNeverWaitsAndTellsNothingFromTheEnd) {
  char buffer[8];
  EXPECT_EQ(socket_->ReadWaiting(buffer, sizeof buffer), CSocket::kNothingWaiting);
  peerSends("12345");
  EXPECT_EQ(socket_->ReadWaiting(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "123");
  // The earlier read took 3 of the 5 bytes, so the remaining 2 come now, and the next call finds
  // nothing waiting.
  EXPECT_EQ(socket_->ReadWaiting(buffer, sizeof buffer), 2);
  EXPECT_EQ(socket_->ReadWaiting(buffer, sizeof buffer), CSocket::kNothingWaiting);
  closePeer();
  EXPECT_EQ(socket_->ReadWaiting(buffer, sizeof buffer), 0);
}

TEST_F(SocketPairTest, WriteFormsDeliverTheirBytes) {
  // Write answers 0 for success, not a byte count. The three forms send 3 + 2 + 3 = 8 bytes, read
  // back as one run.
  EXPECT_EQ(socket_->Write("abc", 3), 0);
  EXPECT_EQ(socket_->Write(std::string("de")), 0);
  EXPECT_EQ(socket_->Write("fgh"), 0);
  EXPECT_EQ(readExactly(peer_, 8), "abcdefgh");
  EXPECT_EQ(socket_->GetStatus(), 0);
}

TEST_F(SocketPairTest, WriteDeliversALargeBufferWhole) {
  std::string payload(1 << 20, '\0');
  // The pattern repeats every 256 bytes, so a lost or shifted piece shows up unless its size is a
  // multiple of 256.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  std::string received;
  // The payload is 1 MiB and the socket blocks, so without a reader running alongside, Write could
  // fill the kernel buffer and wait forever. The join must come before received is compared.
  std::thread reader([&] { received = readExactly(peer_, payload.size()); });
  EXPECT_EQ(socket_->Write(payload.data(), static_cast<int>(payload.size())), 0);
  reader.join();
  EXPECT_TRUE(received == payload);
}

TEST_F(SocketPairTest, WriteToAGonePeerIsASoftFailureNotASignal) {
  closePeer();
  // A failed write returns 1 and also sets the status, so a caller can check either.
  EXPECT_EQ(socket_->Write("0123456789", 10), 1);  // no SIGPIPE ends the test
  EXPECT_EQ(socket_->GetStatus(), CSocket::kStatusWriteFailed);
}

TEST_F(SocketPairTest, StatusStaysFailedAfterALaterSuccessfulWrite) {
  // A full non-blocking socket refuses the write; once the peer has read,
  // writes succeed again but the status keeps the failure.
  int fd = socket_->GetSocketFD();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string chunk(65536, 'x');
  int result = 0;
  // Writes until the socket refuses one; the bound of 1000 chunks, about 65 MB, ends the loop if
  // it never does.
  for (int i = 0; i < 1000 && result == 0; ++i) {
    result = socket_->Write(chunk.data(), static_cast<int>(chunk.size()));
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(socket_->GetStatus(), CSocket::kStatusWriteFailed);
  // The drain below ends when read finds nothing. On a blocking peer that last read would hang, as
  // the socket's end is still open.
  fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
  char sink[65536];
  while (read(peer_, sink, sizeof sink) > 0) {
  }
  // The return value tells of this write alone, while the status remembers the earlier failure.
  EXPECT_EQ(socket_->Write("0123456789", 10), 0);
  EXPECT_EQ(socket_->GetStatus(), CSocket::kStatusWriteFailed);
}

TEST_F(SocketPairTest, PrintsNameAndDescriptor) {
  std::ostringstream out;
  out << *socket_;
  EXPECT_EQ(out.str(), "CSocket:pair :fd=" + std::to_string(socket_->GetSocketFD()));
}

TEST(SocketTest, DestructorDeletesAnOwnedSinkOnly) {
  int calls = 0;
  int destroyed = 0;
  auto fds = makeSocketPair();
  // makeRecordedSocket sets the sink without an ownership argument, and the socket then deletes
  // it, which raises destroyed to 1.
  delete makeRecordedSocket(fds.first, "owned", &calls, &destroyed);
  EXPECT_EQ(destroyed, 1);

  CSocket* socket = new CSocket(fds.second, "not owned");
  // This sink lives on the stack, so the socket must not delete it. Its own destructor adds to
  // destroyed only when the scope ends, after the last check.
  RecordingSink sink(socket, &calls, &destroyed);
  socket->SetDataSink(&sink, false);
  delete socket;
  EXPECT_EQ(destroyed, 1);
}

TEST(SocketDeathTest, BrokenInvariantsStopTheProcess) {
  // Each statement runs in a child process, so the test program survives, and the pattern is
  // matched against the child's error output.
  EXPECT_DEATH(
      {
        CSocket socket("no descriptor");
        socket.GetSocketFD();
      },
      "sockfd != INVALID_SOCKET");
  // The middle of the pattern lets any text, newlines included, stand between the message and the
  // failed condition.
  EXPECT_DEATH(
      {
        auto fds = makeSocketPair();
        CSocket socket(fds.first, "no sink");
        CSocketManager manager;
        socket.HandleInput(manager);
      },
      "CSocket must have sink for data(.|\n)*dataSink_ != __null");
  EXPECT_DEATH(
      {
        auto fds = makeSocketPair();
        CSocket socket(fds.first, "null text");
        socket.Write(static_cast<const char*>(nullptr));
      },
      "ValidPtr\\( string \\)");
}
}  // namespace
