/*
 * Gives the port byte reads, whole writes, the request line and a clock, all reached through the
 * table gIo points to, so that a replacement table redirects every one of them.
 * SPI_PORT_InitRequest fills the line slots that fileRequest later reads. ModuleDevice adds the
 * descriptor and the lost state, which a failed read sets and later reads and writes respect.
 */
#include "ModuleDevice.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "DevicePath.h"
#include "Gpio.h"
#include "SpiDevice.h"
#include "dbstrm.h"

namespace {
// Each module's request line, read on every pass; none for a module
// without one.
std::unique_ptr<GpioValueFile> gRequestLine[SPI_PORT_MAX_MODULES];

ssize_t deviceRead(int fd, void* buffer, size_t n) { return ::read(fd, buffer, n); }
ssize_t deviceWrite(int fd, const void* buffer, size_t n) { return ::write(fd, buffer, n); }
long long monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A line that cannot be read reads low; that it cannot, and that it can
// again, is said once each.
void reportRequestLineChange(int index, const GpioValueFile& line, int errorBefore) {
  const bool failing = line.error() != 0;
  // Only a change between working and failing is reported; one error replacing another stays
  // quiet.
  if (failing == (errorBefore != 0)) return;
  cerror << "SpirelPort " << index << ": request line " << devicePath(line.boardPath());
  if (failing) {
    cerror << " cannot be read (" << strerror(line.error()) << "), taken as low" << std::endl;
  } else {
    cerror << " can be read again" << std::endl;
  }
}

int fileRequest(int index) {
  if (index < 0 || index >= SPI_PORT_MAX_MODULES || !gRequestLine[index]) return 0;
  GpioValueFile& line = *gRequestLine[index];
  // Taken before level(), so that the report can compare the error state on both sides of that
  // read.
  const int errorBefore = line.error();
  const int level = line.level();
  reportRequestLineChange(index, line, errorBefore);
  return level;
}

// The entries are matched by position, so their order must follow the members of SpiPortIo.
const SpiPortIo kDeviceIo = {deviceRead, deviceWrite, GPIO_DelayMs, fileRequest, monotonicMs};
const SpiPortIo* gIo = &kDeviceIo;
}  // namespace

void SPI_PORT_SetIo(const SpiPortIo* io) { gIo = io != nullptr ? io : &kDeviceIo; }

void SPI_PORT_DelayMs(int n) { gIo->delayMs(n); }

void SPI_PORT_InitRequest(int index) {
  if (index < 0 || index >= SPI_PORT_MAX_MODULES) return;
  // The old line is dropped first, so a module for which no GPIO is found has an empty slot and
  // reads low.
  gRequestLine[index].reset();
  int gpio = GPIO_SPI_Init(index);
  if (gpio >= 0)
    gRequestLine[index] = std::make_unique<GpioValueFile>(GPIO_LinePath(gpio, "value"));
}

int SPI_PORT_ReadRequest(int index) { return gIo->readRequest(index); }

// A descriptor of 0 would read as not open, because isOpen compares with 0.
void ModuleDevice::attach(int fd, int moduleIndex) {
  fd_ = fd;
  index_ = moduleIndex;
}

long long ModuleDevice::nowMs() const { return gIo->nowMs(); }

std::optional<uint8_t> ModuleDevice::readByte() {
  if (lost_) return std::nullopt;
  uint8_t byte;
  ssize_t n;
  // A signal can interrupt the read before any byte arrives; that is no failure, so the read is
  // repeated.
  do {
    n = gIo->read(fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return byte;
  // A device with nothing to give now (a terminal standing in for one) has
  // no message, which the module says with its idle byte.
  if (n < 0 && errno == EAGAIN) return SPI_IDLE_BYTE;
  // A read that returns 0 does not set errno, so EIO stands in for the reason.
  lose(n < 0 ? errno : EIO);
  return std::nullopt;
}

void ModuleDevice::lose(int error) {
  lost_ = true;
  cerror << "SpirelPort " << index_ << ": device " << SPI_DevicePath(index_) << " cannot be read ("
         << strerror(error) << "), the module is lost" << std::endl;
}

// A failed write returns false but leaves lost_ alone; only a read marks the device as lost.
bool ModuleDevice::write(const uint8_t* data, int n) {
  if (lost_) {
    cstrmbc << "SpirelPort " << index_ << ": device lost, " << n << " bytes not written"
            << std::endl;
    return false;
  }
  int done = 0;
  while (done < n) {
    // The system may take fewer bytes than offered. If 4 of 10 are taken, the next turn offers 6,
    // starting at data + 4.
    ssize_t written = gIo->write(fd_, data + done, static_cast<size_t>(n - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const char* reason = written < 0 ? strerror(errno) : "nothing written";
      cstrmbc << "SpirelPort " << index_ << ": write failed after " << done << " of " << n
              << " bytes: " << reason << std::endl;
      return false;
    }
    done += static_cast<int>(written);
  }
  return true;
}
