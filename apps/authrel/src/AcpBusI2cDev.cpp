// The coprocessor's transport on the board: the Linux i2c-dev interface.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "AcpBus.h"

int acpBusOpen(const char* path) { return open(path, O_RDWR); }

int acpBusSelectSlave(int fd, int address) {
  return ioctl(fd, I2C_SLAVE, static_cast<long>(address)) < 0 ? -1 : 0;
}

ssize_t acpBusWrite(int fd, const void* data, size_t length) { return write(fd, data, length); }

ssize_t acpBusRead(int fd, void* data, size_t length) { return read(fd, data, length); }
