#include "Gpio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "DevicePath.h"

namespace {
// sysfs takes the text up to its NUL; the block is always this long.
constexpr size_t kWriteBlock = 64;
constexpr int kResetPulseMs = 100;

// Sleeps until the monotonic clock has advanced by the time; signals do not
// shorten the wait.
void sleepFor(long long nanoseconds) {
  if (nanoseconds <= 0) return;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
  deadline.tv_nsec += static_cast<long>(nanoseconds % 1000000000LL);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void writeBlock(int fd, const char* text) {
  char block[kWriteBlock] = {};
  snprintf(block, sizeof block, "%s", text);
  // As on the board, the kernel's answer is not examined: an export of a
  // line that is already exported fails harmlessly.
  if (write(fd, block, sizeof block) < 0) {
  }
}

void writeLineFile(int gpio, const char* leaf, const char* text) {
  const std::string path = devicePath(GPIO_LinePath(gpio, leaf));
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "Could not open %s\n", path.c_str());
    return;
  }
  writeBlock(fd, text);
  close(fd);
}

// The first character of a file, or 0 when there is none.
char firstChar(const std::string& boardPath) {
  int fd = open(devicePath(boardPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char c = 0;
  if (read(fd, &c, 1) != 1) c = 0;
  close(fd);
  return c;
}
}  // namespace

int GPIO_DelayUs(int n) {
  sleepFor(static_cast<long long>(n) * 1000LL);
  return n;
}

void GPIO_DelayMs(int n) { sleepFor(static_cast<long long>(n) * 1000000LL); }

std::string GPIO_LinePath(int gpio, const char* leaf) {
  return "/sys/class/gpio/gpio" + std::to_string(gpio) + "/" + leaf;
}

void GPIO_Export(int gpio) {
  const std::string path = devicePath("/sys/class/gpio/export");
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "Could not open %s\n", path.c_str());
    exit(1);
  }
  writeBlock(fd, std::to_string(gpio).c_str());
  close(fd);
}

void GPIO_SetInput(int gpio) { writeLineFile(gpio, "direction", "in"); }
void GPIO_SetOutput(int gpio) { writeLineFile(gpio, "direction", "out"); }
void GPIO_SetHigh(int gpio) { writeLineFile(gpio, "value", "1"); }
void GPIO_SetLow(int gpio) { writeLineFile(gpio, "value", "0"); }

int GPIO_IsInput(int gpio) {
  const char c = firstChar(GPIO_LinePath(gpio, "direction"));
  return (c == 'o' || c == 'O') ? 0 : 1;
}

int GPIO_ReadLevel(const std::string& valuePath) {
  const char c = firstChar(valuePath);
  return (c == 0 || c == '0') ? 0 : 1;
}

int GPIO_Read(int gpio) { return GPIO_ReadLevel(GPIO_LinePath(gpio, "value")); }

GpioValueFile::~GpioValueFile() { closeFile(); }

int GpioValueFile::level() {
  if (!ensureOpen()) return failed(errno);
  char c = 0;
  ssize_t n;
  do {
    n = pread(fd_, &c, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int error = errno;
    closeFile();
    return failed(error);
  }
  error_ = 0;
  if (n == 0 || c == '0') return 0;
  // Only a high level acts (the module is asked for a message), so only
  // then is it worth a look whether the file is still the line's.
  if (removed()) {
    closeFile();
    return failed(ENOENT);
  }
  return 1;
}

bool GpioValueFile::ensureOpen() {
  if (fd_ < 0) fd_ = open(devicePath(boardPath_).c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

bool GpioValueFile::removed() const {
  struct stat status;
  return fstat(fd_, &status) == 0 && status.st_nlink == 0;
}

void GpioValueFile::closeFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int GpioValueFile::failed(int error) {
  error_ = error;
  return 0;
}

int GPIO_SPI_Init(int moduleIndex) {
  if (moduleIndex != 0) {
    fprintf(stderr, "ERROR: GPIO_SPI_Init - invalid hwId:%d\n", moduleIndex);
    return -1;
  }
  GPIO_Export(GPIO_MODULE_REQUEST);
  GPIO_SetInput(GPIO_MODULE_REQUEST);
  return GPIO_MODULE_REQUEST;
}

void GPIO_BRIDGECO_RESET(int moduleIndex) {
  if (moduleIndex != 0)
    fprintf(stderr, "ERROR: GPIO_BRIDGECO_RESET - invalid hwId:%d\n", moduleIndex);
  GPIO_Export(GPIO_MODULE_RESET);
  GPIO_SetOutput(GPIO_MODULE_RESET);
  GPIO_SetLow(GPIO_MODULE_RESET);
  GPIO_DelayMs(kResetPulseMs);
  GPIO_SetHigh(GPIO_MODULE_RESET);
}
