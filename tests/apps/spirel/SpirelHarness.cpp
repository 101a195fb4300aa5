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

void execWith(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  execvp(pointers[0], pointers.data());
  _exit(127);
}
}  // namespace

ModuleStandIn::ModuleStandIn(const std::string& root, const std::string& modules)
    : StandInProcess({SIM_PYTHON, SPISIM_SCRIPT, "--root", root, "--modules", modules}) {}

SpirelProcess::~SpirelProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool SpirelProcess::programBuilt() { return access(SPIREL_PROGRAM, X_OK) == 0; }

// The module ports are fixed, and another test run on this machine may hold
// one for a while: wait until spirel can bind them, as it will.
static void waitForFreePorts() {
  const long long deadline = nowMs() + 30000;
  for (int port = kFirstModulePort; port < kFirstModulePort + 2; ++port) {
    for (;;) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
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
  const std::string outFile = root_ + "/spirel.out", errFile = root_ + "/spirel.err";
  pid_ = fork();
  if (pid_ == 0) {
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    setenv("DEVICE_ROOT", root_.c_str(), 1);
    std::vector<std::string> argv = {SPIREL_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    execWith(argv);
  }
}

bool SpirelProcess::waitForExit(int timeoutMs, int* status) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    int raw = 0;
    if (pid_ > 0 && waitpid(pid_, &raw, WNOHANG) == pid_) {
      pid_ = -1;
      if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      return true;
    }
    if (nowMs() >= deadline) return false;
    usleep(5000);
  }
}

void SpirelProcess::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

std::string SpirelProcess::out() const { return readFile(root_ + "/spirel.out"); }
std::string SpirelProcess::err() const { return readFile(root_ + "/spirel.err"); }

bool SpirelProcess::errShows(const std::string& text, int timeoutMs) const {
  const long long deadline = nowMs() + timeoutMs;
  while (err().find(text) == std::string::npos) {
    if (nowMs() >= deadline) return false;
    usleep(10000);
  }
  return true;
}

int connectClient(int port, int timeoutMs, int receiveBuffer) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    if (nowMs() >= deadline) return -1;
    usleep(20000);
  }
}

bool sendAll(int fd, const Bytes& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

Bytes receiveBytes(int fd, size_t n, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  Bytes received;
  while (received.size() < n) {
    const long long left = deadline - nowMs();
    pollfd entry = {fd, POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) break;
    uint8_t buffer[4096];
    ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - received.size()), 0);
    if (got <= 0) break;
    received.insert(received.end(), buffer, buffer + got);
  }
  return received;
}
