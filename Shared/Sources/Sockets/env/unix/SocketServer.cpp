/*
 * Opens a listening TCP socket and turns each readable event into at most one served connection.
 * The constructor does all the set-up, and a failure there goes to DIE_ERROR or an assertion.
 * HandleInput then accepts a descriptor, has SpawnConnection wrap it, and either hands the socket
 * to the manager or deletes it. Accepted sockets also join a list shared with the server, which is
 * how the connection limit counts them and finds the one to close.
 */
#include "SocketServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "FatalReport.h"
#include "SocketManager.h"
#include "StartupFailure.h"
#include "dbstrm.h"

const char* const CSocketServer::kLoopbackAddress = "127.0.0.1";

namespace {
constexpr long long kMillisPerSecond = 1000;
constexpr long kNanosPerMilli = 1000000;

// Failures of accept that come from the peer or from a momentary shortage,
// not from a broken server: the connection is dropped and the server goes on.
bool isTransientAcceptError(int error) {
  switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    // A full descriptor table can empty again as other connections close.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}
}  // namespace

CSocketServer::CSocketServer(int port, const std::string& name, const std::string& bindAddress)
    : CSocket(name) {
  sockfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sockfd == -1) DIE_ERROR("failed to open socket");
  cnetworking << "CSocketServer: New server on port " << port << " named " << name
              << ", sockfd = " << sockfd << std::endl;

  // Has to be set before bind: it lets a restarted server take its port while old connections
  // still linger in TIME_WAIT.
  int flag = 1;
  if (setsockopt(sockfd, SOL_SOCKET, SO_REUSEADDR, &flag, sizeof flag) != 0) {
    DIE_ERROR("failed to set reuse on socket");
  }
  // On Linux accepted sockets inherit this from the listening one, so their small writes go out
  // without delay.
  if (setsockopt(sockfd, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag) != 0) {
    DIE_ERROR("setsockopt failed");
  }

  struct sockaddr_in serverAddress;
  memset(&serverAddress, 0, sizeof serverAddress);
  serverAddress.sin_family = AF_INET;
  // Takes dotted IPv4 only and gives 1 on success; a host name such as "localhost" gives 0 and
  // fails the assertion.
  int parsed = inet_pton(AF_INET, bindAddress.c_str(), &serverAddress.sin_addr);
  ASSERT_MSG(parsed == 1, "SocketServer named " << name << ": invalid bind address "
                                                << bindAddress);
  serverAddress.sin_port = htons(port);
  if (bind(sockfd, reinterpret_cast<struct sockaddr*>(&serverAddress), sizeof serverAddress) !=
      0) {
    // Kept because the report can change errno before DIE_ERROR.
    const int error = errno;
    reportStartupFailure("cannot listen on " + bindAddress + ":" + std::to_string(port) + " (" +
                         name + "): " + std::strerror(error));
    errno = error;
    DIE_ERROR("SocketServer named " << name << " failed to bind to socket " << port
                                    << ", server probably already running");
  }
  if (listen(sockfd, 5) != 0) DIE_ERROR("failed to set listen to socket");
  CheckSocket();
}

int CSocketServer::HandleInput(CSocketManager& manager) {
  cnetworking << "server socket activated" << std::endl;
  CheckSocket();
  fflush(stdout);

  struct sockaddr_in clientAddress;
  memset(&clientAddress, 0, sizeof clientAddress);
  socklen_t addressLength = sizeof clientAddress;
  int newSockfd = accept4(sockfd, reinterpret_cast<struct sockaddr*>(&clientAddress),
                          &addressLength, SOCK_CLOEXEC);
  // Copied at once, since the logging below can overwrite errno before it is judged.
  int error = errno;
  cnetworking << "after accept, client_sockfd = " << newSockfd << ", client_address = "
              << std::hex << clientAddress.sin_addr.s_addr << std::dec
              << ",client port = " << clientAddress.sin_port << std::endl;
  if (newSockfd == -1) {
    if (isTransientAcceptError(error)) {
      cnetworking << "accept failed, errno = " << error << std::endl;
      // Still 1, so a dropped connection does not take the listening socket out of the loop.
      return 1;
    }
    errno = error;
    DIE_ERROR("accept failed");
  }
  // An fd_set holds descriptors 0 to FD_SETSIZE - 1; with a size of 1024, 1023 is served and 1024
  // refused.
  if (newSockfd >= FD_SETSIZE) {
    // select cannot watch it; refuse the connection rather than overrun the set.
    close(newSockfd);
    cnetworking << "fd " << newSockfd << " valid, but no handler available." << std::endl;
    return 1;
  }

  // From here the handler owns newSockfd, so deleting a refused handler also closes the
  // connection.
  CSocket* socketHandler = SpawnConnection(newSockfd);
  ASSERT_VALID_PTR(socketHandler);
  socketHandler->CheckSocket();
  if (socketHandler->GetStatus() == kStatusOk) {
    // Only now: a connection refused by its status costs no open one its place.
    if (connectionLimit_ != 0 && ConnectionCount() >= connectionLimit_) closeIdleLongest(manager);
    socketHandler->JoinAcceptedConnections(connections_);
    manager.AddConnection(socketHandler);
    cnetworking << "adding client on socket " << socketHandler->GetSocketFD() << std::endl;
  } else {
    delete socketHandler;
    cnetworking << "fd " << newSockfd << " valid, but no handler available." << std::endl;
  }
  return 1;
}

// Reached only with a limit other than 0, which SetConnectionLimit sets together with limitLog_,
// so the log pointer is set here.
void CSocketServer::closeIdleLongest(CSocketManager& manager) {
  CSocket* idlest = connections_->idleLongest();
  if (idlest == nullptr) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and then corrects the seconds: from 10.9 s to 12.1 s gives
  // 2 * 1000 - 800 = 1200 ms.
  const long long idleMs = (now.tv_sec - idlest->LastInput().tv_sec) * kMillisPerSecond +
                           (now.tv_nsec - idlest->LastInput().tv_nsec) / kNanosPerMilli;
  *limitLog_ << name_ << ": " << connectionLimit_
             << " clients connected, closing the one idle longest (fd " << idlest->GetSocketFD()
             << ", idle " << idleMs << " ms) for a new connection" << std::endl;
  // Comes last, as the log line above still reads from idlest, which may not outlive its removal.
  manager.RemoveConnection(idlest);
}
