// spirel's data path: arbitrary client bytes cut into packets and written
// to the module port, arbitrary module bytes read through the port's rings,
// interleaved with request-line changes, purges, restarts and reply waits
// stepped as the loop steps them, and both dropped by a power-down. The
// module is in memory, and the clock moves only to a restart's next step or
// an awaited reply's next read. The rings keep their own bounds: a byte
// pushed into a full one is a fatal report.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "PacketCutter.h"
#include "SpirelPort.h"

namespace {
std::deque<uint8_t> gModuleBytes;
int gLevel = 0;
size_t gWritten = 0;

// Past the input the module is quiet: it gives its idle byte.
ssize_t moduleRead(int, void* buffer, size_t n) {
  if (n == 0) return 0;
  uint8_t byte = 0xFF;
  if (!gModuleBytes.empty()) {
    byte = gModuleBytes.front();
    gModuleBytes.pop_front();
  }
  *static_cast<uint8_t*>(buffer) = byte;
  return 1;
}
ssize_t moduleWrite(int, const void*, size_t n) {
  gWritten += n;
  return static_cast<ssize_t>(n);
}
void noDelay(int) {}
long long gClockMs = 0;
long long fuzzClock() { return gClockMs; }
// The module holds its line up only while it has bytes to give, so purges
// and restarts end with the input.
int moduleRequest(int) { return gLevel && !gModuleBytes.empty() ? 1 : 0; }

const SpiPortIo kFuzzIo = {moduleRead, moduleWrite, noDelay, moduleRequest, fuzzClock};

void check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SPI_PORT_SetIo(&kFuzzIo);
  gModuleBytes.clear();
  gLevel = 0;
  gClockMs = 0;
  SpirelPort port;
  port.attach(3, 0);
  port.initializeBridgeCo();  // the line is low: done at once
  PacketCutter cutter;
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t op = next();
    switch (op % 6) {
      case 0: {  // a client read
        size_t n = next();
        if (n > size - at) n = size - at;
        cutter.add(data + at, n, [&](const uint8_t* packet, int length) {
          check(length > 0 && packet[length - 1] == 0xFF);
          port.sendNBytes(reinterpret_cast<const char*>(packet), length);
        });
        at += n;
        break;
      }
      case 1: {  // the module's output
        size_t n = next();
        if (n > size - at) n = size - at;
        gModuleBytes.insert(gModuleBytes.end(), data + at, data + at + n);
        at += n;
        break;
      }
      case 2: {  // the module's share of a pass, as the daemon takes it
        if (port.restarting()) {
          gClockMs += port.msUntilRestartStep();
          port.stepRestart();
          break;
        }
        // The loop comes back when an awaited reply's next read is due.
        if (port.awaitingReply()) gClockMs += port.msUntilReplyRead();
        int length = 0;
        if (port.receive(length) == SPI_RX_MESSAGE_COMPLETE) {
          char message[SPI_PORT_RING_SIZE];
          const int n = port.read(message);
          check(n == length && n <= SPI_PORT_RING_SIZE);
        }
        break;
      }
      case 3:
        gLevel = !gLevel;
        break;
      case 4: port.initializeBridgeCo(); break;
      default:  // a power-up, or a power-down during a restart or a reply's wait
        if (port.restarting() || port.awaitingReply()) {
          port.abandonRestart();
          port.abandonReply();
        } else {
          port.restartBridgeCo();
        }
        break;
    }
  }
  SPI_PORT_SetIo(nullptr);
  return 0;
}
