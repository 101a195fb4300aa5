#include "SocketClient.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
  sockfd = socket(AF_INET, SOCK_STREAM, 0);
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

  if (connect(sockfd, reinterpret_cast<struct sockaddr*>(&serverAddress), sizeof serverAddress) ==
      -1) {
    if (nonBlockConnect && errno == EINPROGRESS) return true;
    int error = errno;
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
