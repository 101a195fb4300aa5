/*
 * Wraps one blocking TCP socket: the constructor connects it or aborts, the sends and reads share
 * it, and close() sets it to -1 so that the destructor can repeat the call.
 */
#include "QioClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

QioClient::QioClient(int port, int receiveBuffer) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) std::abort();
  // Set before connect, since the TCP window scale is agreed during the handshake.
  if (receiveBuffer > 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
}

QioClient::~QioClient() { close(); }

void QioClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void QioClient::send(const std::string& bytes) {
  if (trySend(bytes)) return;
  std::perror("QioClient::send");
  std::abort();
}

bool QioClient::trySend(const std::string& bytes) {
  // MSG_NOSIGNAL turns the SIGPIPE of a broken connection into a false result; a short count is
  // false too.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

std::string QioClient::take() {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t count = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

bool QioClient::closedByServer() {
  char buffer[65536];
  for (;;) {
    pollfd watched{fd_, POLLIN, 0};
    // The two seconds start again after each chunk read and dropped.
    if (poll(&watched, 1, 2000) != 1) return false;
    ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    if (count <= 0) return true;
  }
}
