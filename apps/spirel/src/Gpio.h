// Single GPIO lines of the board through the kernel's sysfs files, and the
// millisecond waits the module links are timed with. Every function opens
// the file it needs, does one read or write and closes it again; a line read
// on every loop pass keeps its value file open instead (GpioValueFile).
// Paths go through devicePath(), so a stand-in tree can take the place of
// sysfs.
#pragma once

#include <string>
#include <utility>

// The streaming module's lines. Only module 0 has them.
constexpr int GPIO_MODULE_REQUEST = 102;  // input, high while the module has a message
constexpr int GPIO_MODULE_RESET = 77;     // output, pulsed low to reset the module

// Waits n microseconds (n milliseconds) on the monotonic clock.
int GPIO_DelayUs(int n);
void GPIO_DelayMs(int n);

// Writes the number to the export file. When that file cannot be opened,
// prints "Could not open <path>" on standard error and ends the process
// with status 1. Exporting a line twice is harmless.
void GPIO_Export(int gpio);
void GPIO_SetInput(int gpio);
void GPIO_SetOutput(int gpio);
// 0 when the direction file starts with 'o' or 'O', else 1 (also when it
// cannot be read).
int GPIO_IsInput(int gpio);
// 1 unless the value file starts with '0'; 0 when it cannot be read.
int GPIO_Read(int gpio);
void GPIO_SetHigh(int gpio);
void GPIO_SetLow(int gpio);

// The level in a value file given by its board path: 1 unless its first
// character is '0'; 0 when the file cannot be opened or is empty.
int GPIO_ReadLevel(const std::string& valuePath);
// The board path of a line's sysfs file ("value" or "direction").
std::string GPIO_LinePath(int gpio, const char* leaf);

// A line's value file held open for reads on every loop pass: each read is
// one pread at offset 0 instead of an open, a read and a close. sysfs keeps
// the file as long as the line is exported and fails reads once it is not;
// a stand-in tree rewrites it in place. A read that fails, or that reads
// high from a file that has since been removed, closes the file, which is
// opened afresh on the next read.
class GpioValueFile {
 public:
  explicit GpioValueFile(std::string boardPath) : boardPath_(std::move(boardPath)) {}
  ~GpioValueFile();
  GpioValueFile(const GpioValueFile&) = delete;
  GpioValueFile& operator=(const GpioValueFile&) = delete;

  // As GPIO_ReadLevel: 1 unless the first character is '0'; 0 when the
  // file is empty or cannot be opened or read.
  int level();
  // The errno of the open or read that failed last (ENOENT for a file
  // removed while it read high); 0 once a read has succeeded again.
  int error() const { return error_; }
  const std::string& boardPath() const { return boardPath_; }

 private:
  bool ensureOpen();
  // The file that was read high has been removed since it was opened.
  bool removed() const;
  void closeFile();
  // Reads low, keeping the errno for error().
  int failed(int error);

  std::string boardPath_;
  int fd_ = -1;
  int error_ = 0;
};

// Exports the module's request line as an input and returns its number;
// -1 (after a message on standard error) for a module without one.
int GPIO_SPI_Init(int moduleIndex);
// Holds the reset line low for 100 ms. Every module shares line 77; another
// index is reported on standard error and pulses it all the same.
void GPIO_BRIDGECO_RESET(int moduleIndex);
