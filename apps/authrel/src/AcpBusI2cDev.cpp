// The coprocessor's transport on the board: the Linux i2c-dev interface.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "AcpBus.h"

namespace {
int i2cOpen(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }

int i2cSelectSlave(int fd, int address) {
  // The driver's result is folded to 0 or -1, the two values that AcpBus promises its callers.
  return ioctl(fd, I2C_SLAVE, static_cast<long>(address)) < 0 ? -1 : 0;
}

ssize_t i2cWrite(int fd, const void* data, size_t length) { return ::write(fd, data, length); }

ssize_t i2cRead(int fd, void* data, size_t length) { return ::read(fd, data, length); }
}  // namespace

const AcpBus ACPBUS_I2cDev = {i2cOpen, i2cSelectSlave, i2cWrite, i2cRead};

namespace {
// Defined after ACPBUS_I2cDev because objects in one file are initialised in order of definition,
// so the copy takes a filled table.
AcpBus gBus = ACPBUS_I2cDev;
}  // namespace

void ACPBUS_Install(const AcpBus& bus) { gBus = bus; }

const AcpBus& ACPBUS_Get() { return gBus; }
