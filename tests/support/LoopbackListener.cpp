/*
 * Binds a listening TCP socket to a loopback port the kernel picks.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackListener::LoopbackListener() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd_, 1);
  socklen_t length = sizeof address;
  // The port was left at 0 for bind to choose, so the real number has to be read back.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { close(fd_); }

int LoopbackListener::accept() { return ::accept(fd_, nullptr, nullptr); }

int LoopbackListener::closedPort() {
  // Destroyed on return, which closes the port just read.
  LoopbackListener listener;
  return listener.port();
}
