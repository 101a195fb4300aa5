#include "SocketClient.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "FatalReport.h"
#include "StartupFailure.h"
#include "dbstrm.h"

namespace {
void setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) DIE_ERROR("fctnl error");
}

// The first IPv4 address of host; false when the look-up fails.
bool lookUpHost(const std::string& host, struct in_addr& address) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  ASSERT(found->ai_family == AF_INET);
  address = reinterpret_cast<struct sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// A blocking connect that a signal interrupts goes on in the background (a
// second connect may only answer EALREADY). Waits for it as the connect itself
// would have, until the system completes or gives up the attempt, and gives its
// outcome: 0 when connected, else the error.
int finishInterruptedConnect(int fd) {
  struct pollfd pending;
  pending.fd = fd;
  pending.events = POLLOUT;
  int ready;
  do {
    pending.revents = 0;
    ready = poll(&pending, 1, -1);
  } while (ready == -1 && errno == EINTR);
  if (ready == -1) return errno;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == -1) return errno;
  return error;
}

// Starts the connection; 0 when it is made, else the error. An interrupted
// connect is finished rather than given up.
int connectTo(int fd, const struct sockaddr_in& address, bool nonBlockConnect) {
  if (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0)
    return 0;
  int error = errno;
  if (error == EINTR && !nonBlockConnect) return finishInterruptedConnect(fd);
  return error;
}
}  // namespace

CSocketClient::CSocketClient(const std::string& name) : CSocket(name) {}

bool CSocketClient::init(const std::string& host, int portNum, bool nonBlock,
                         bool nonBlockConnect) {
  ASSERT(portNum > 0);
  ASSERT(host.length() > 0);
  host_ = host;
  status_ = kStatusNotConnected;
  ASSERT(nonBlock || !nonBlockConnect);

  // A new attempt on the same object starts from a fresh descriptor.
  if (sockfd != INVALID_SOCKET) {
    close(sockfd);
    sockfd = INVALID_SOCKET;
  }
  sockfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  CHECK_RETURN_CODE_MSG(sockfd != INVALID_SOCKET,
                        "CSocketClient " << name_ << " failed to create  a socket");
  cnetworking << "CSocketClient::init: sockfd = " << sockfd << std::endl;

  struct sockaddr_in serverAddress;
  memset(&serverAddress, 0, sizeof serverAddress);
  serverAddress.sin_family = AF_INET;
  bool hent = lookUpHost(host, serverAddress.sin_addr);
  if (!hent) reportStartupFailure("cannot find the address of host " + host);
  CHECK_RETURN_CODE_MSG(hent, "failed to get IP address for host " + host);
  serverAddress.sin_port = htons(portNum);

  int flag = 1;
  if (setsockopt(sockfd, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag) != 0) {
    cnetworking << "CSocketClient::init() - setsockopt failed." << std::endl;
    return false;
  }
  if (nonBlockConnect) setNonBlocking(sockfd);

  int error = connectTo(sockfd, serverAddress, nonBlockConnect);
  if (error != 0) {
    // A non-blocking connect goes on after a signal as it does when in progress.
    if (nonBlockConnect && (error == EINPROGRESS || error == EINTR)) return true;
    connectFailure_ = "cannot connect to " + host + ":" + std::to_string(portNum) + " (" + name_ +
                      "): " + std::strerror(error);
    cnetworking << "CSocketClient " << name_ << " failed to connect to host " << host
                << " on port " << portNum << ", errno = " << error << std::endl;
    return false;
  }
  if (nonBlock && !nonBlockConnect) setNonBlocking(sockfd);

  CheckSocket();
  ASSERT(serverAddress.sin_family == AF_INET);
  ASSERT(serverAddress.sin_port > 0);
  status_ = kStatusOk;
  return true;
}
