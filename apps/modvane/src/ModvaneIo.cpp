/*
 * Moves bytes through plain read and write calls and falls back on poll when a descriptor has
 * nothing to give or cannot take more. The two timed helpers fix a deadline once and loop until it
 * passes, so interruptions and partial transfers do not extend the wait. The other reads take what
 * is there and return. openUart sets the terminal up so that reads and writes return at once,
 * which the timed loops depend on.
 */
#include "ModvaneIo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "SpiDevice.h"

namespace {
using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped because poll takes a negative time-out as "wait for ever".
  return static_cast<int>(std::max<long long>(left, 0));
}

// Waits until the descriptor is ready for the events or the deadline
// passes; false on time-out or error.
bool waitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry = {fd, events, 0};
    const int n = poll(&entry, 1, msLeft(deadline));
    // A hang-up or error also counts as ready, so that the caller's next read or write meets the
    // failure itself.
    if (n > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}
}  // namespace

bool writeAll(int fd, const uint8_t* data, size_t n, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < n) {
    const ssize_t written = write(fd, data + done, n - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Only a full device or a zero-byte write gets here. With a time-out of 0 this is a single
    // check without waiting.
    if (!waitReady(fd, POLLOUT, deadline)) return false;
  }
  return true;
}

int awaitByte(int fd, std::initializer_list<uint8_t> wanted, int timeoutMs, long* dropped) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    uint8_t byte;
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) {
      // Bytes already received are examined before the deadline is, so a time-out of 0 still
      // searches the whole backlog.
      if (std::find(wanted.begin(), wanted.end(), byte) != wanted.end()) return byte;
      if (dropped != nullptr) ++*dropped;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Nothing there (a terminal with no minimum count reads 0 bytes).
    if (Clock::now() >= deadline || !waitReady(fd, POLLIN, deadline)) return -1;
  }
}

std::vector<uint8_t> readPending(int fd, size_t limit) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[256];
  while (bytes.size() < limit) {
    // The smaller size keeps the total within limit: for 300 it asks for 256 bytes, then at most
    // 44.
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return bytes;  // nothing more now (0 from a terminal, EAGAIN) or the device failed
  }
  return bytes;
}

uint8_t readSpiByte(int fd) {
  uint8_t byte;
  ssize_t n;
  do {
    n = read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? byte : SPI_IDLE_BYTE;
}

int openUart(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios settings{};
  tcgetattr(fd, &settings);
  settings.c_cflag = CS8 | CREAD | CLOCAL;  // 8N1, receiver on, no modem lines or flow control
  settings.c_iflag = IGNPAR;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B115200);
  cfsetospeed(&settings, B115200);
  tcflush(fd, TCIFLUSH);
  tcsetattr(fd, TCSANOW, &settings);
  // Without O_NONBLOCK a full output queue would block inside write, and writeAll could not keep
  // its deadline.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}
