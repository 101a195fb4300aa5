/*
 * Builds request and reply frames, connects test clients to the program and runs it with a folder
 * of its own. A test starts the harness first and then makes clients, because AcpClient connects
 * in its constructor and does not retry. Received bytes gather in each client's pending_ until a
 * whole reply is there, so clients share no reading state. start() repeats launch() until the
 * program's output shows that it listens.
 */
#include "AuthrelHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramTestUtil.h"

namespace {
constexpr int kPort = 9690;

std::string temporaryFolder() {
  char name[] = "/tmp/authrelXXXXXX";
  return mkdtemp(name);
}

// The length counts the five header bytes and goes in least significant byte first: a 20-byte rest
// gives 25, stored as 19 00. Byte 1 keeps the zero the vector starts with.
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
  // Without MSG_NOSIGNAL, a write to a connection the peer has closed would raise SIGPIPE and by
  // default end the test run.
  if (fd_ < 0 || ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                     static_cast<ssize_t>(bytes.size()))
    perror("client send");
}

Bytes AcpClient::takePending() {
  Bytes bytes;
  bytes.swap(pending_);
  return bytes;
}

bool AcpClient::closedByPeer(int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    const long long left = deadline - nowMs();
    if (fd_ < 0) return false;
    pollfd entry = {fd_, POLLIN, 0};
    // A negative time would make poll wait without end, so a passed deadline becomes 0, which
    // still checks once.
    if (poll(&entry, 1, static_cast<int>(std::max(left, 0LL))) <= 0) return false;
    uint8_t buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return true;  // end of stream, or reset
  }
}

Bytes AcpClient::nextReply(int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    if (!pending_.empty() && pending_[0] != 0xF2) return takePending();
    if (pending_.size() >= 4) {
      const size_t length = pending_[2] | pending_[3] << 8;
      // A length below the header size cannot be a frame. With 0, the code below would return an
      // empty reply and remove nothing, which looks like a time-out on each call.
      if (length < 5) return takePending();
      if (pending_.size() >= length) {
        Bytes reply(pending_.begin(), pending_.begin() + length);
        pending_.erase(pending_.begin(), pending_.begin() + length);
        return reply;
      }
    }
    const long long left = deadline - nowMs();
    // Bytes of a half-received reply stay in pending_, so a later call can complete it.
    if (left <= 0 || fd_ < 0) return {};
    pollfd entry = {fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
    uint8_t buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.insert(pending_.end(), buffer, buffer + n);
  }
}

// root_ is declared before program_, so the folder exists when program_ is given its path.
AuthrelHarness::AuthrelHarness() : root_(temporaryFolder()), program_(root_, "authrel") {
  std::filesystem::create_directories(root_ + "/dev");
}

AuthrelHarness::~AuthrelHarness() {
  // The program must stop before its folder is removed, as it could still write there.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string AuthrelHarness::simProgram() { return AUTHREL_SIM_PROGRAM; }
std::string AuthrelHarness::boardProgram() { return AUTHREL_PROGRAM; }

// The port is fixed, and another test run on this machine may hold it for a
// moment: a start that cannot bind is tried again for a while.
bool AuthrelHarness::start(const Environment& environment, const std::vector<std::string>& options,
                           const std::string& program) {
  const long long deadline = nowMs() + 30000;
  while (nowMs() < deadline) {
    launch(environment, options, program);
    // Listening once the server is built; the line follows a successful bind.
    while (program_.running() && nowMs() < deadline) {
      if (out().find("AcpRawSocketServer::AcpRawSocketServer()") != std::string::npos) return true;
      program_.waitForExit(5);
    }
    // Only a failed bind is worth another try; a program that ended for another reason fails the
    // start at once instead of using up the 30 seconds.
    if (err().find("failed to bind") == std::string::npos) return false;
    usleep(200000);
  }
  return false;
}

void AuthrelHarness::launch(const Environment& environment, const std::vector<std::string>& options,
                            const std::string& program) {
  // A restart must not see the trace of the run before.
  unlink((root_ + "/trace").c_str());
  Environment variables = {{"DEVICE_ROOT", root_}, {"ACPSIM_TRACE", root_ + "/trace"}};
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<std::string> arguments = {program, "--debugStream", "cacp=s"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  program_.start(arguments, variables);
}

std::vector<std::string> AuthrelHarness::trace() const {
  std::vector<std::string> lines;
  std::istringstream text(readFile(root_ + "/trace"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}
