// Debug output to a socket: one write per line, long lines cut.
#include "strmsocket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "SocketTestSupport.h"
#include "dbstrm.h"

namespace {
class SocketStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fds = makeSocketPair();
    socket_ = new CSocket(fds.first, "stream client");
    peer_ = fds.second;
  }
  void TearDown() override {
    delete socket_;
    close(peer_);
  }

  CSocket* socket_ = nullptr;
  int peer_ = -1;
};

// Output is held back until a newline ends the line. The expected 16 bytes are 9 for "first 42"
// with its newline and 7 for "second" with its own.
TEST_F(SocketStreamTest, SendsWholeLinesOnly) {
  SocketStream stream(socket_);
  *stream.socketStream_ << "first " << 42;
  EXPECT_EQ(readable(peer_), 0);
  *stream.socketStream_ << std::endl << "second" << std::endl;
  EXPECT_EQ(readExactly(peer_, 16), "first 42\nsecond\n");
}

TEST_F(SocketStreamTest, LongLineIsCutTo1023CharactersWithoutItsNewline) {
  SocketStream stream(socket_);
  *stream.socketStream_ << std::string(1100, 'a') << '\n' << "next\n";
  // Of the 1100 characters only the first 1023 arrive. The other 77 and the newline are dropped,
  // so the 5 bytes of the next line follow directly.
  EXPECT_EQ(readExactly(peer_, 1023 + 5), std::string(1023, 'a') + "next\n");
  EXPECT_EQ(readable(peer_), 0);
}

TEST_F(SocketStreamTest, LineOf1022CharactersKeepsItsNewline) {
  SocketStream stream(socket_);
  *stream.socketStream_ << std::string(1022, 'b') << '\n';
  // 1022 characters and the newline make 1023 bytes, the longest line that passes uncut.
  EXPECT_EQ(readExactly(peer_, 1023), std::string(1022, 'b') + "\n");
  EXPECT_EQ(readable(peer_), 0);
}

TEST_F(SocketStreamTest, GonePeerLosesTheLineQuietly) {
  SocketStream stream(socket_);
  close(peer_);
  // Left alone, peer_ would be a closed number that TearDown closes again. The dup refers to the
  // socket's own end, so the peer end stays closed and the write still fails.
  peer_ = dup(socket_->GetSocketFD());  // something for TearDown to close
  *stream.socketStream_ << "lost" << std::endl;
  EXPECT_EQ(socket_->GetStatus(), CSocket::kStatusWriteFailed);
}

TEST_F(SocketStreamTest, NetworkingTraceDirectedToTheSocketDoesNotRecurse) {
  // Each socket write traces on cnetworking; with cnetworking sent to this
  // very socket, that trace must not come back into the write.
  SocketStream stream(socket_);
  RegisterDebugStream("stream client", stream.socketStream_);
  SetStreamOutput(&cnetworking, "Sstream client");
  cnetworking << "traced" << std::endl;
  // Undone while the local stream still exists, so that cnetworking is not left directed at a
  // destroyed one.
  SetStreamOutput(&cnetworking, "n");
  UnregisterDebugStream("stream client");
  std::string received = readExactly(peer_, static_cast<size_t>(readable(peer_)));
  EXPECT_NE(received.find("cnetworking"), std::string::npos) << received;
  EXPECT_NE(received.find(" traced\n"), std::string::npos) << received;
}
}  // namespace
