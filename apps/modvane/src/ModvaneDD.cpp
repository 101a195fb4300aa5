#include "ModvaneDD.h"

#include <unistd.h>

#include "BcCmd.h"
#include "BcReg.h"
#include "DevicePath.h"
#include "Gpio.h"
#include "ModvaneIo.h"
#include "ModvaneReport.h"
#include "SpiDevice.h"

namespace {
// The UART of module number m is /dev/ttyS<m + 1>.
std::string uartPath(int moduleNumber) {
  return devicePath("/dev/ttyS" + std::to_string(moduleNumber + 1));
}
}  // namespace

int maxModuleIndex() { return 0; }

void resetModule(int moduleNumber) { GPIO_BRIDGECO_RESET(moduleNumber - 1); }

ModvaneDD::ModvaneDD(int moduleIndex, const std::string& url, const std::string& appPath,
                     const std::string& bslPath)
    : appPath_(appPath), bslPath_(bslPath), url_(url) {
  setModuleRange(moduleIndex);
  // The table is process-wide and filled once; modvane builds one updater,
  // tests and the fuzz target may build more.
  if (BcReg::initCount() == 0) BcReg::init();
}

void ModvaneDD::setModuleRange(int moduleIndex) {
  if (moduleIndex < 0) {
    firstModule_ = 0;
    lastModule_ = maxModuleIndex();
  } else {
    firstModule_ = lastModule_ = moduleIndex;
  }
}

int ModvaneDD::openPorts(int flags, std::string& errorText) {
  // A module outside the object's room has no port to open.
  if (firstModule_ < 0 || lastModule_ >= kMaxModules) {
    errorText = "Could not open " + SPI_DevicePath(lastModule_);
    return errorToExitCode(MODVANE_ERR_SPI_OPEN, moduleNumber(lastModule_));
  }
  if (flags & MODVANE_PORT_SPI) {
    for (int i = firstModule_; i <= lastModule_; ++i) {
      if (spiFd_[i] >= 0) continue;
      spiFd_[i] = SPI_DeviceOpen(i);
      if (spiFd_[i] < 0) {
        errorText = "Could not open " + SPI_DevicePath(i);
        return errorToExitCode(MODVANE_ERR_SPI_OPEN, moduleNumber(i));
      }
    }
  }
  if (flags & MODVANE_PORT_UART) {
    for (int i = firstModule_; i <= lastModule_; ++i) {
      if (uartFd_[i] >= 0) continue;
      const std::string path = uartPath(moduleNumber(i));
      uartFd_[i] = openUart(path);
      if (uartFd_[i] < 0) {
        errorText = "Could not open " + path;
        return errorToExitCode(MODVANE_ERR_UART_OPEN, moduleNumber(i));
      }
    }
  }
  return 0;
}

void ModvaneDD::usePorts(int moduleIndex, int spiFd, int uartFd) {
  if (moduleIndex < 0 || moduleIndex >= kMaxModules) return;
  spiFd_[moduleIndex] = spiFd;
  uartFd_[moduleIndex] = uartFd;
}

void ModvaneDD::resetModules() {
  for (int i = firstModule_; i <= lastModule_; ++i) resetModule(moduleNumber(i));
}

void ModvaneDD::sendPacket(int moduleIndex, const BcCmd& packet) {
  std::vector<uint8_t> raw;
  packet.toBuffer(raw);
  // The SPI device blocks until it has taken the packet; a failed write
  // shows as a missing answer.
  writeAll(spiFd_[moduleIndex], raw.data(), raw.size(), 0);
}
