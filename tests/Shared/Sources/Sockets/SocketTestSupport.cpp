/*
 * Gives the socket tests connected descriptors, bounded reads from the peer's end, a counting sink
 * and a capture of debug output. A RecordingSink counts through pointers to the test's own
 * variables, which must outlive it, and uses its socket pointer to drain input when HandleInput is
 * called. StreamCapture holds a redirection for as long as it lives.
 */
#include "SocketTestSupport.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "dbstrm.h"

std::pair<int, int> makeSocketPair() {
  int fds[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {-1, -1};
  return {fds[0], fds[1]};
}

int localPort(int fd) {
  struct sockaddr_in address;
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

std::string readExactly(int fd, size_t length) {
  std::string text;
  char buffer[4096];
  while (text.size() < length) {
    // Asks for no more than is still missing, so later bytes stay in the socket for the next read:
    // 5000 is read as at most 4096, then the rest.
    size_t wanted = std::min(sizeof buffer, length - text.size());
    ssize_t n = read(fd, buffer, wanted);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

int readable(int fd) {
  int available = 0;
  ioctl(fd, FIONREAD, &available);
  return available;
}

RecordingSink::RecordingSink(CSocket* socket, int* calls, int* destroyed, Behaviour behaviour)
    : socket_(socket), calls_(calls), destroyed_(destroyed), behaviour_(std::move(behaviour)) {}

RecordingSink::~RecordingSink() {
  if (destroyed_ != nullptr) ++*destroyed_;
}

int RecordingSink::HandleInput(CSocketManager& manager) {
  ++*calls_;
  if (behaviour_) return behaviour_(*socket_, manager);
  return drainOrClose(*socket_);
}

int RecordingSink::drainOrClose(CSocket& socket) {
  int available = socket.BytesAvailable();
  // Input was signalled but no bytes are there, which is how a closed peer looks.
  if (available == 0) return 0;
  std::string buffer(static_cast<size_t>(available), '\0');
  socket.Read(&buffer[0], available);
  return 1;
}

CSocket* makeRecordedSocket(int fd, const std::string& name, int* calls, int* destroyed,
                            RecordingSink::Behaviour behaviour) {
  CSocket* socket = new CSocket(fd, name);
  socket->SetDataSink(new RecordingSink(socket, calls, destroyed, std::move(behaviour)));
  return socket;
}

StreamCapture::StreamCapture(std::ostream& stream)
    : stream_(stream), output_(new std::ostringstream) {
  RegisterDebugStream("test capture", output_);
  SetStreamOutput(&stream_, "Stest capture");
}

StreamCapture::~StreamCapture() {
  // The stream is turned off before its target is unregistered and deleted, so nothing writes to
  // freed memory.
  SetStreamOutput(&stream_, "n");
  UnregisterDebugStream("test capture");
  delete output_;
}

std::string StreamCapture::text() const { return output_->str(); }
