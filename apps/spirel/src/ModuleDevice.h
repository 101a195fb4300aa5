// One streaming module's spidev device and request line as spirel's port
// uses them: the module's bytes read one at a time, the host's written
// whole, the line's level and the clock. A device that fails is lost for
// good: the read that finds it says so and reports it to its caller; what
// follows is the program's to decide.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// Modules with a request-line slot: indexes 0, 1 and 2.
constexpr int SPI_PORT_MAX_MODULES = 3;

void SPI_PORT_InitRequest(int index);
// 1 when the module's request line is high; 0 for a module without one.
int SPI_PORT_ReadRequest(int index);
void SPI_PORT_DelayMs(int n);

// The device and clock the ports use. Tests and fuzz targets replace them;
// every member must be set. SPI_PORT_SetIo(nullptr) restores the device's.
struct SpiPortIo {
  ssize_t (*read)(int fd, void* buffer, size_t n);
  ssize_t (*write)(int fd, const void* buffer, size_t n);
  void (*delayMs)(int n);
  int (*readRequest)(int index);
  long long (*nowMs)();  // a monotonic clock
};
void SPI_PORT_SetIo(const SpiPortIo* io);

class ModuleDevice {
 public:
  // Takes the opened device of the module index (its spidev minor and its
  // request-line slot); the descriptor stays open for the process.
  void attach(int fd, int moduleIndex);
  bool isOpen() const { return fd_ != 0; }
  int moduleIndex() const { return index_; }

  // The module's next byte: its idle byte while it has none now. Nothing
  // once the device is lost: a read that fails, or that gives no byte (a
  // spidev clocks in every byte asked for, so one that gives none has
  // ended), loses it, which is said on cerror even with the debug streams
  // off; a lost device is not read again.
  std::optional<uint8_t> readByte();
  bool lost() const { return lost_; }
  // Writes every byte; false (logged) when the device refuses or is lost.
  bool write(const uint8_t* data, int n);

  int requestLevel() const { return SPI_PORT_ReadRequest(index_); }
  long long nowMs() const;

 private:
  void lose(int error);

  int fd_ = 0;  // 0 until attached
  int index_ = 0;
  bool lost_ = false;
};
