// Arbitrary bytes from a client into authrel: one connection over a socket
// pair, its request framer, the three commands and the simulated chip. The
// first byte chooses how the chip answers:
//   bits 0-2: certificate length, bits 3-5: signature length (each from a
//             table of lengths that fit, that just fit and that do not),
//   bit 6: every signature fails, bit 7: the chip cannot be opened.
// The rest goes in as chunks of 64 bytes, few enough requests that their
// replies never fill the socket pair. Every reply must be one whole frame of
// a known type whose length is its own.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iostream>

#include "AcpDevice.h"
#include "AcpRawSocket.h"
#include "SimAcpChip.h"
#include "SocketManager.h"

namespace {
constexpr size_t kChunk = 64;
const int kLengths[8] = {0, 1, 128, 300, 1014, 1015, 1022, 1023};

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Checks the replies that have arrived; returns the bytes of an unfinished
// one kept in front of the buffer.
size_t checkReplies(const uint8_t* bytes, size_t size) {
  size_t at = 0;
  while (size - at >= 4) {
    const uint8_t* reply = bytes + at;
    const size_t length = reply[2] | reply[3] << 8;
    require(reply[0] == 0xF2 && reply[1] == 0 && length >= 6 && length <= 1028);
    if (size - at < length) break;
    switch (reply[4]) {
      case 6: require(length == 9); break;
      case 4: require(reply[5] == 1 || (reply[5] == 3 && length == 6)); break;
      case 2: require(reply[5] == 1 && length == 14u + (reply[12] | reply[13] << 8)); break;
      default: require(false);
    }
    at += length;
  }
  return at;
}

// Reads what the connection sent and checks it.
void drain(int fd, uint8_t* pending, size_t& held) {
  for (;;) {
    ssize_t n = recv(fd, pending + held, 2 * 1028 - held, MSG_DONTWAIT);
    if (n <= 0) return;
    held += n;
    size_t done = checkReplies(pending, held);
    memmove(pending, pending + done, held - done);
    held -= done;
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cerr.rdbuf(nullptr);  // the chip values' dumps
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  SimAcpConfig config;
  config.certificateLength = kLengths[data[0] & 7];
  config.signatureLength = kLengths[data[0] >> 3 & 7];
  config.errorCode = data[0] & 0x40 ? 0x11 : 0;
  config.absent = data[0] & 0x80;
  config.busyPolls = 0;  // a busy poll sleeps a millisecond
  simAcpConfigure(config);
  acpOpen(theAcpDevice);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  CSocketManager manager;
  AcpTurns turns;
  AcpRawSocket* connection = new AcpRawSocket(fds[0], turns);
  uint8_t pending[2 * 1028];
  size_t held = 0;
  for (size_t at = 1; at < size; at += kChunk) {
    const size_t length = size - at < kChunk ? size - at : kChunk;
    require(write(fds[1], data + at, length) == static_cast<ssize_t>(length));
    if (connection->HandleInput(manager) == 0) break;
    while (!turns.idle()) {
      turns.serveOne();
      drain(fds[1], pending, held);
    }
    drain(fds[1], pending, held);
  }
  delete connection;
  drain(fds[1], pending, held);
  require(held == 0);
  close(fds[1]);
  return 0;
}
