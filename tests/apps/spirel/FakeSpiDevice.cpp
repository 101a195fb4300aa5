/*
 * Stands in for the device, clock and request line behind the port by installing a table of plain
 * functions. These carry no context, so they find their data through the static current pointer,
 * which the constructor sets and the destructor clears. Only one instance can therefore be active
 * at a time.
 */
#include "FakeSpiDevice.h"

#include <errno.h>

#include <cstring>

#include "SpiDevice.h"
#include "SpirelPort.h"

FakeSpiDevice* FakeSpiDevice::current = nullptr;

namespace {
// Gives at most one byte however many are asked for. Queued bytes come first, then the end of the
// device, then the injected error, then the idle byte.
ssize_t fakeRead(int, void* buffer, size_t n) {
  FakeSpiDevice& device = *FakeSpiDevice::current;
  ++device.reads;
  if (n == 0) return 0;
  if (device.moduleBytes.empty()) {
    if (device.ended) return 0;
    if (device.readError != 0) {
      errno = device.readError;
      return -1;
    }
    *static_cast<uint8_t*>(buffer) = SPI_IDLE_BYTE;
    return 1;
  }
  *static_cast<uint8_t*>(buffer) = device.moduleBytes.front();
  device.moduleBytes.pop_front();
  return 1;
}

ssize_t fakeWrite(int, const void* buffer, size_t n) {
  FakeSpiDevice& device = *FakeSpiDevice::current;
  size_t taken = n;
  if (!device.writeResults.empty()) {
    std::pair<long, int> result = device.writeResults.front();
    device.writeResults.pop_front();
    if (result.first < 0) {
      errno = result.second;
      return -1;
    }
    // Only the accepted bytes are recorded, and a failed write is not recorded at all.
    taken = std::min(n, static_cast<size_t>(result.first));
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  device.writes.emplace_back(bytes, bytes + taken);
  if (device.onWrite) device.onWrite(device);
  return static_cast<ssize_t>(taken);
}

void fakeDelay(int ms) {
  FakeSpiDevice::current->delayedMs += ms;
  FakeSpiDevice::current->clockMs += ms;
}

long long fakeClock() { return FakeSpiDevice::current->clockMs; }

int fakeRequest(int) { return FakeSpiDevice::current->requestLevel; }

const SpiPortIo kFakeIo = {fakeRead, fakeWrite, fakeDelay, fakeRequest, fakeClock};
}  // namespace

FakeSpiDevice::FakeSpiDevice() {
  current = this;
  SPI_PORT_SetIo(&kFakeIo);
}

FakeSpiDevice::~FakeSpiDevice() {
  // The table goes first, because its functions dereference current.
  SPI_PORT_SetIo(nullptr);
  current = nullptr;
}

Bytes FakeSpiDevice::written() const {
  Bytes all;
  for (const Bytes& write : writes) all.insert(all.end(), write.begin(), write.end());
  return all;
}

int FakeSpiDevice::requestWords() const {
  int count = 0;
  const Bytes word(spirelRequestWord, spirelRequestWord + 4);
  // Counts only calls that wrote exactly the four bytes of the word, not a word inside a longer
  // write.
  for (const Bytes& write : writes) count += write == word ? 1 : 0;
  return count;
}
