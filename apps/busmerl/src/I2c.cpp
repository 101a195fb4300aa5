#include "I2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "DevicePath.h"
#include "QuilResult.h"
#include "dbstrm.h"

namespace {
constexpr int kCacheEntries = 5;
constexpr uint16_t kFreeKey = 0xFFFF;
// Room for a 2-byte register number and the data of one write.
constexpr size_t kMaxWrite = 66;

struct CacheEntry {
  uint16_t key;
  int fd;
};
CacheEntry gCache[kCacheEntries] = {
    {kFreeKey, -1}, {kFreeKey, -1}, {kFreeKey, -1}, {kFreeKey, -1}, {kFreeKey, -1}};
// The first failure is logged; a device that stays missing would otherwise
// log on every register write.
bool gFailureLogged = false;
std::string gDevicePath;

void clearCache() {
  for (CacheEntry& entry : gCache) entry = {kFreeKey, -1};
}

void logFailure(const char* what) {
  if (gFailureLogged) return;
  gFailureLogged = true;
  cerror << "I2C: " << what << " " << gDevicePath << ": " << strerror(errno) << std::endl;
}

// The cached descriptor of the device, opening and selecting it on first
// use; -1 when that fails or the cache is full.
int deviceFd(uint16_t key) {
  for (const CacheEntry& entry : gCache)
    if (entry.key == key) return entry.fd;
  for (CacheEntry& entry : gCache) {
    if (entry.key != kFreeKey) continue;
    int fd = open(gDevicePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      logFailure("cannot open");
      return -1;
    }
    if (ioctl(fd, I2C_SLAVE, static_cast<long>(key)) < 0) {
      logFailure("cannot select the slave on");
      close(fd);
      return -1;
    }
    gFailureLogged = false;
    entry = {key, fd};
    return fd;
  }
  return -1;
}

// Puts the register number in front of the data; the number of bytes used,
// or -1 for an unsupported width.
int putRegister(const I2cDevice& device, uint16_t reg, uint8_t* out) {
  switch (device.registerWidth) {
    case 0: return 0;
    case 1: out[0] = static_cast<uint8_t>(reg); return 1;
    case 2: memcpy(out, &reg, 2); return 2;  // memory order, low byte first
    default: return -1;
  }
}
}  // namespace

void I2C_Init(int bus) {
  clearCache();
  gFailureLogged = false;
  gDevicePath = devicePath("/dev/i2c-" + std::to_string(bus));
}

uint8_t I2C_WriteReg(const I2cDevice& device, uint16_t reg, const uint8_t* data, uint16_t length) {
  uint8_t buffer[kMaxWrite];
  int used = putRegister(device, reg, buffer);
  if (used < 0 || length > kMaxWrite - used) return QUIL_FAILED;
  int fd = deviceFd(device.address);
  if (fd < 0) return QUIL_FAILED;
  if (length) memcpy(buffer + used, data, length);
  ssize_t total = used + length;
  return write(fd, buffer, total) == total ? QUIL_OK : QUIL_FAILED;
}

uint8_t I2C_ReadReg(const I2cDevice& device, uint16_t reg, uint8_t* buffer, uint16_t length) {
  if (I2C_WriteReg(device, reg, nullptr, 0) != 0) return QUIL_FAILED;
  int fd = deviceFd(device.address);
  if (fd < 0) return QUIL_FAILED;
  return read(fd, buffer, length) == length ? QUIL_OK : QUIL_FAILED;
}

void I2C_CloseAll() {
  for (CacheEntry& entry : gCache)
    if (entry.fd >= 0) close(entry.fd);
  clearCache();
}
