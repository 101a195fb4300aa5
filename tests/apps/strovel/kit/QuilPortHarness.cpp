/*
 * Runs the server and its clients in one thread: the server makes progress only while pump runs,
 * so connect and send pump after acting on a client socket. Reading a client does not pump, so
 * whatever it waits for must already have been sent by an earlier pass.
 */
#include "QuilPortHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "QuilPort.h"
#include "QuilSetup.h"
#include "QuilSocket.h"
#include "QuilTransaction.h"
#include "RecordingErrorLog.h"
#include "SocketManager.h"
#include "Timer.h"

namespace {
bool readable(int fd, int timeoutMs) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

sockaddr_in boundAddress(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

int pendingBytes(int fd) {
  int count = 0;
  ioctl(fd, FIONREAD, &count);
  return count;
}
}  // namespace

QuilPortHarness::QuilPortHarness() : manager_(new CSocketManager) {
  TIMER_Init();
  STROVEL_InitQuilEngine(kStrovel.keypad);
  recordErrorCodes();
  // Port 0 lets the system pick a free port; getsockname then tells which one the clients must
  // dial.
  auto* server = new QuilSocketServer(0);
  const sockaddr_in bound = boundAddress(server->GetSocketFD());
  port_ = ntohs(bound.sin_port);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
  listenAddress_ = text;
  manager_->AddConnection(server);
}

QuilPortHarness::~QuilPortHarness() {
  for (int fd : clients_) close(fd);
  delete manager_;
  // strovel's engine set-up chose senders that never wait; the next test
  // starts from the engine's default.
  QUILXACT_SetSlotWait(QUILXACT_WAIT_IN_PLACE);
}

int QuilPortHarness::connect() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  clients_.push_back(fd);
  // Accepted once the listening socket has been served.
  pump();
  return fd;
}

void QuilPortHarness::addSocket(CSocket* socket) { manager_->AddConnection(socket); }

// One pass of a program's main loop.
void QuilPortHarness::pump() {
  manager_->Wait(20);
  manager_->Dispatch();
  QUILPORT_DispatchHeld();
}

// The condition is tested before the first pass, so one that already holds costs no pump.
bool QuilPortHarness::pumpUntil(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump();
  }
  return true;
}

void QuilPortHarness::send(int client, const Bytes& bytes) {
  ssize_t written = write(client, bytes.data(), bytes.size());
  (void)written;
  // Served once no stream has bytes waiting.
  pumpUntil([] {
    for (int id = 0; id < QuilSocket::kStreamCount; ++id) {
      QuilSocket* socket = QuilSocket::get(id);
      // A stream without a client counts as served; otherwise unread bytes in its socket keep the
      // loop going.
      if (socket != nullptr && pendingBytes(socket->GetSocketFD()) > 0) return false;
    }
    return true;
  });
}

Bytes QuilPortHarness::readFrame(int client, int timeoutMs) {
  Bytes frame;
  uint8_t byte;
  // The timeout applies to each byte, not to the whole frame.
  while (readable(client, timeoutMs) && read(client, &byte, 1) == 1) {
    // A start byte drops what was collected before it: 11 F0 33 F0 02 F7 yields F0 02 F7.
    if (byte == QUIL_FRAME_START) frame.clear();
    if (byte == QUIL_FRAME_START || !frame.empty()) frame.push_back(byte);
    if (byte == QUIL_FRAME_END && !frame.empty()) return frame;
  }
  return {};
}

bool QuilPortHarness::closedByServer(int client) {
  uint8_t byte;
  // A readable socket that yields 0 bytes has been closed by its peer. Peeking leaves any real
  // data for readFrame.
  return readable(client, 2000) && recv(client, &byte, 1, MSG_PEEK) == 0;
}

void QuilPortHarness::closeClient(int client) {
  close(client);
  // Forgetting the descriptor keeps the destructor from closing it again, when its number may
  // belong to another socket.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}
