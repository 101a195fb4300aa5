/*
 * Gives the program pseudo-terminals, GPIO files and a loopback listener to work with, and cuts
 * what it sends into frames. The constructor sets up the files, the terminals and their links, so
 * they are in place before start launches the program. start binds the port, launches, accepts the
 * connection and then waits for a certain line on the program's output. A second thread answers
 * the addrel terminal from construction to destruction; it shares the telegram list, under a
 * mutex, and the stop flag with the test's thread.
 */
#include "BusmerlHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramTestUtil.h"

namespace {
constexpr int kQuilPort = 9650;
constexpr long long kBindWaitMs = 20000;

// The slave end stays open on this side, so the terminal does not hang up while the program has
// not opened it yet or has closed it. Raw mode keeps the terminal from echoing or translating
// bytes and from holding them back until a newline.
void openRawPty(int& master, int& slave) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios attributes{};
  tcgetattr(slave, &attributes);
  cfmakeraw(&attributes);
  tcsetattr(slave, TCSANOW, &attributes);
}


}  // namespace

// Bytes left after a frame stay pending for the next call, and so does a frame that is still
// incomplete. With F7 01 F0 02 F7 F0 pending, the result is F0 02 F7: the end is searched from the
// F0 on, the two bytes in front are dropped with the frame, and the last F0 is kept.
Bytes FrameReader::next(int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    // A complete frame already pending?
    auto start = std::find(pending_.begin(), pending_.end(), 0xF0);
    if (start != pending_.end()) {
      auto end = std::find(start, pending_.end(), 0xF7);
      if (end != pending_.end()) {
        Bytes frame(start, end + 1);
        pending_.erase(pending_.begin(), end + 1);
        return frame;
      }
    }
    long long left = deadline - nowMs();
    // Comes after the search, so a time-out of 0 still returns a complete pending frame, without
    // reading the descriptor.
    if (left <= 0 || fd_ < 0) return {};
    pollfd entry = {fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
    uint8_t buffer[512];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.insert(pending_.end(), buffer, buffer + n);
  }
}

// Skipped frames are taken out of the reader and lost, so ask for frames in the order they arrive.
// The type is at index 7 counted from the F0, so a frame shorter than 8 bytes cannot match.
Bytes FrameReader::nextOfType(uint8_t type, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) return {};
    Bytes frame = next(static_cast<int>(left));
    if (frame.empty()) return {};
    if (frame.size() > 7 && frame[7] == type) return frame;
  }
}

std::string BusmerlHarness::programPath() { return BUSMERL_PROGRAM; }

bool BusmerlHarness::programBuilt() { return access(BUSMERL_PROGRAM, X_OK) == 0; }

// root_ is declared ahead of program_ in the class, so its path exists when program_ is
// initialised with it.
BusmerlHarness::BusmerlHarness() : program_(root_.path(), "busmerl") {
  for (int line : {32, 33, 34, 35, 36, 37, 38, 39, 81, 82, 84, 92, 97, 99, 104, 108})
    root_.addGpio(line, line == 104 || line == 81 ? "1" : "0");
  openRawPty(busMaster_, busSlave_);
  openRawPty(addrelMaster_, addrelSlave_);
  std::filesystem::create_symlink(ptsname(busMaster_), root_.path() + "/dev/ttyS1");
  std::filesystem::create_symlink(ptsname(addrelMaster_), root_.path() + "/dev/addrel");
  busReader_.setFd(busMaster_);
  // Started last, because the thread uses addrelMaster_ as soon as it runs.
  addrel_ = std::thread([this] { serveAddrel(); });
}

BusmerlHarness::~BusmerlHarness() {
  // The thread has to be joined before the descriptors are closed, as it polls addrelMaster_ until
  // it sees the flag, which takes about 50 ms at most when idle.
  stop();
  stopping_ = true;
  addrel_.join();
  for (int fd : {busMaster_, busSlave_, addrelMaster_, addrelSlave_, listener_, link_})
    if (fd >= 0) close(fd);
}

bool BusmerlHarness::start(const std::vector<std::string>& options) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kQuilPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Another run on this machine (a second worktree, make run) may hold the
  // fixed port for a moment: a start that cannot bind tries again for a while.
  const long long bindDeadline = nowMs() + kBindWaitMs;
  // Only a port in use is tried again, every 50 ms; another bind error fails the start at once.
  while (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE || nowMs() > bindDeadline) return false;
    usleep(50000);
  }
  // Listening begins before the launch, so the program's first attempt to connect finds the port
  // open.
  listen(listener_, 1);

  std::vector<std::string> argv = {programPath()};
  argv.insert(argv.end(), options.begin(), options.end());
  program_.start(argv);
  pollfd entry = {listener_, POLLIN, 0};
  if (poll(&entry, 1, 10000) <= 0) return false;
  link_ = accept(listener_, nullptr, nullptr);
  linkReader_.setFd(link_);
  // Ready once the bus port is open and set up.
  const long long deadline = nowMs() + 5000;
  while (nowMs() < deadline) {
    if (out().find("line discipline not set") != std::string::npos) {
      usleep(100000);  // the project set-up follows at once
      return true;
    }
    usleep(10000);
  }
  return false;
}

void BusmerlHarness::stop() { program_.stop(); }

bool BusmerlHarness::waitForExit(int timeoutMs) {
  int status = -exitSignal_;
  if (!program_.waitForExit(timeoutMs, &status)) return false;
  // A negative status carries the signal: -11 is kept as 11, while an ordinary exit gives 0.
  exitSignal_ = status < 0 ? -status : 0;
  return true;
}

void BusmerlHarness::closeLink() {
  close(link_);
  // With -1 here the destructor does not close the same number again, which might by then belong
  // to another descriptor.
  link_ = -1;
  linkReader_.setFd(-1);
}

void BusmerlHarness::writeBus(const Bytes& bytes) {
  if (write(busMaster_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    perror("bus write");
}

void BusmerlHarness::writeLink(const Bytes& bytes) {
  // MSG_NOSIGNAL makes a send on a link the program has closed return an error instead of raising
  // SIGPIPE, which would end the test.
  if (send(link_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    perror("link write");
}

std::vector<Bytes> BusmerlHarness::telegrams() {
  std::lock_guard<std::mutex> lock(telegramsMutex_);
  return telegrams_;
}

// The driver's side: every 4-byte request is answered with {0 (idle), 6}.
void BusmerlHarness::serveAddrel() {
  Bytes request;
  while (!stopping_) {
    pollfd entry = {addrelMaster_, POLLIN, 0};
    if (poll(&entry, 1, 50) <= 0) continue;
    uint8_t buffer[16];
    ssize_t n = read(addrelMaster_, buffer, sizeof buffer);
    if (n <= 0) continue;
    request.insert(request.end(), buffer, buffer + n);
    // Requests may arrive split or joined: 6 bytes give one telegram and leave 2 waiting for the
    // next read.
    while (request.size() >= 4) {
      {
        // Stored before the answer goes out, so a test that sees the program react to the answer
        // finds the telegram in the list.
        std::lock_guard<std::mutex> lock(telegramsMutex_);
        telegrams_.emplace_back(request.begin(), request.begin() + 4);
      }
      request.erase(request.begin(), request.begin() + 4);
      const uint8_t status[2] = {0, 6};
      if (write(addrelMaster_, status, 2) != 2) perror("addrel answer");
    }
  }
}
