/*
 * Starts the simulated module and spirel as child processes and gives the tests plain TCP helpers
 * to act as spirel's clients. A start first probes the fixed module ports, then runs the program
 * with DEVICE_ROOT pointing at the test's directory. The helpers that wait work against a deadline
 * and report failure through their result, so a test has to check what it gets back. The caller
 * owns the descriptor that connectClient() returns and must close it.
 */
#include "SpirelHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ProgramTestUtil.h"

namespace {
constexpr int kFirstModulePort = 9680;

// Connection states in the kernel's socket table in which the server side
// is still open: the handshake's last step pending, established, or closed
// by the client only.
constexpr unsigned kSynReceived = 0x03, kEstablished = 0x01, kCloseWait = 0x08;
}  // namespace

ModuleStandIn::ModuleStandIn(const std::string& root, const std::string& modules)
    : StandInProcess({SIM_PYTHON, SPISIM_SCRIPT, "--root", root, "--modules", modules}) {}

bool SpirelProcess::programBuilt() { return access(SPIREL_PROGRAM, X_OK) == 0; }

// The module ports are fixed, and another test run on this machine may hold
// one for a while: wait until spirel can bind them, as it will.
static void waitForFreePorts() {
  // One deadline serves both ports. When it passes, the function returns all the same and spirel
  // is started anyway.
  const long long deadline = nowMs() + 30000;
  for (int port = kFirstModulePort; port < kFirstModulePort + 2; ++port) {
    for (;;) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
      // Lets the probe bind despite old connections in TIME_WAIT, while a socket still listening
      // on the port makes it fail.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (free || nowMs() >= deadline) break;
      usleep(100000);
    }
  }
}

void SpirelProcess::start(const std::vector<std::string>& options) {
  waitForFreePorts();
  std::vector<std::string> argv = {SPIREL_PROGRAM};
  argv.insert(argv.end(), options.begin(), options.end());
  ProgramProcess::start(argv, {{"DEVICE_ROOT", root_}});
}

int connectClient(int port, int timeoutMs, int receiveBuffer) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect(), because the window scale offered in the handshake depends on the
    // buffer size.
    if (receiveBuffer > 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // Each attempt takes a new socket, as one whose connect() failed cannot be relied on for
    // another try. At least one attempt is made, even with a timeout of 0.
    close(fd);
    if (nowMs() >= deadline) return -1;
    usleep(20000);
  }
}

bool sendAll(int fd, const Bytes& bytes) {
  // A peer that has closed gives false here instead of a SIGPIPE that would end the test program.
  // A partial send counts as failure too.
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

Bytes receiveBytes(int fd, size_t n, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  Bytes received;
  while (received.size() < n) {
    const long long left = deadline - nowMs();
    pollfd entry = {fd, POLLIN, 0};
    // The check on left comes first, since poll() would take a negative time as no limit.
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) break;
    uint8_t buffer[4096];
    // Asks for no more than is still missing, so that later bytes stay in the socket for the next
    // call.
    ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - received.size()), 0);
    if (got <= 0) break;
    received.insert(received.end(), buffer, buffer + got);
  }
  return received;
}

int connectionsOpenAtServer(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column heads
  int open = 0;
  while (std::getline(table, line)) {
    unsigned localPort = 0, state = 0;
    // Ports and state are in hex, 9680 being 25D0. The starred fields are skipped and not counted,
    // hence 2.
    if (sscanf(line.c_str(), " %*u: %*x:%x %*x:%*x %x", &localPort, &state) != 2) continue;
    // Only the server's end has the port as its local one; the client's end of the same connection
    // lists it as remote and is not counted twice.
    if (static_cast<int>(localPort) != port) continue;
    if (state == kSynReceived || state == kEstablished || state == kCloseWait) ++open;
  }
  return open;
}
