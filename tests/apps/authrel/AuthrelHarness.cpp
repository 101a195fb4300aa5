#include "AuthrelHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramTestUtil.h"

namespace {
constexpr int kPort = 9690;



Bytes frame(uint8_t start, uint8_t kind, const Bytes& rest) {
  const size_t length = 5 + rest.size();
  Bytes bytes(length);
  bytes[0] = start;
  bytes[2] = static_cast<uint8_t>(length);
  bytes[3] = static_cast<uint8_t>(length >> 8);
  bytes[4] = kind;
  std::copy(rest.begin(), rest.end(), bytes.begin() + 5);
  return bytes;
}
}  // namespace

Bytes acpRequest(uint8_t command, const Bytes& payload) { return frame(0xF1, command, payload); }
Bytes acpReply(uint8_t type, const Bytes& body) { return frame(0xF2, type, body); }

AcpClient::AcpClient() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

AcpClient::~AcpClient() { close(); }

void AcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void AcpClient::send(const Bytes& bytes) {
  if (fd_ < 0 || ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                     static_cast<ssize_t>(bytes.size()))
    perror("client send");
}

Bytes AcpClient::takePending() {
  Bytes bytes;
  bytes.swap(pending_);
  return bytes;
}

Bytes AcpClient::nextReply(int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    if (!pending_.empty() && pending_[0] != 0xF2) return takePending();
    if (pending_.size() >= 4) {
      const size_t length = pending_[2] | pending_[3] << 8;
      if (length < 5) return takePending();
      if (pending_.size() >= length) {
        Bytes reply(pending_.begin(), pending_.begin() + length);
        pending_.erase(pending_.begin(), pending_.begin() + length);
        return reply;
      }
    }
    const long long left = deadline - nowMs();
    if (left <= 0 || fd_ < 0) return {};
    pollfd entry = {fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
    uint8_t buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.insert(pending_.end(), buffer, buffer + n);
  }
}

AuthrelHarness::AuthrelHarness() {
  char name[] = "/tmp/authrelXXXXXX";
  root_ = mkdtemp(name);
  std::filesystem::create_directories(root_ + "/dev");
}

AuthrelHarness::~AuthrelHarness() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string AuthrelHarness::simProgram() { return AUTHREL_SIM_PROGRAM; }
std::string AuthrelHarness::boardProgram() { return AUTHREL_PROGRAM; }

// The port is fixed, and another test run on this machine may hold it for a
// moment: a start that cannot bind is tried again for a while.
bool AuthrelHarness::start(const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::vector<std::string>& options, const std::string& program) {
  const long long deadline = nowMs() + 30000;
  while (nowMs() < deadline) {
    launch(environment, options, program);
    // Listening once the server is built; the line follows a successful bind.
    while (pid_ > 0 && nowMs() < deadline) {
      if (out().find("AcpRawSocketServer::AcpRawSocketServer()") != std::string::npos) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      usleep(5000);
    }
    if (err().find("failed to bind") == std::string::npos) return false;
    usleep(200000);
  }
  return false;
}

void AuthrelHarness::launch(const std::vector<std::pair<std::string, std::string>>& environment,
                            const std::vector<std::string>& options, const std::string& program) {
  const std::string outFile = root_ + "/out", errFile = root_ + "/err";
  // A restart must not see the output of the run before.
  for (const char* leaf : {"/out", "/err", "/trace"}) unlink((root_ + leaf).c_str());
  pid_ = fork();
  if (pid_ == 0) {
    if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr))
      _exit(126);
    setenv("DEVICE_ROOT", root_.c_str(), 1);
    setenv("ACPSIM_TRACE", (root_ + "/trace").c_str(), 1);
    for (const auto& variable : environment)
      setenv(variable.first.c_str(), variable.second.c_str(), 1);
    std::vector<std::string> arguments = {program, "--debugStream", "cacp=s"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

void AuthrelHarness::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string AuthrelHarness::out() const { return readFile(root_ + "/out"); }
std::string AuthrelHarness::err() const { return readFile(root_ + "/err"); }

std::vector<std::string> AuthrelHarness::trace() const {
  std::vector<std::string> lines;
  std::istringstream text(readFile(root_ + "/trace"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}
