/*
 * Works the board's GPIO lines through the small text files that sysfs keeps for each line.
 * BOARD_InitGpio walks the kLines table with a set of operations and, with the default set, leaves
 * some value files open in gKept. Reads and writes look in gKept first and otherwise open and
 * close the value file for that one call. A line has to be exported before its direction and value
 * files can be opened.
 */
#include "BoardGpio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "DevicePath.h"

namespace {
// Lines whose value file stays open: read on every poll or written on every
// audio register write.
struct KeptLine {
  int line;
  int fd;
};
// An fd of -1 means not open. Only lines listed here can be kept, since keepOpen ignores others,
// so a kLines entry marked kept needs a row here too.
KeptLine gKept[] = {{GPIO_SENSE_INPUT_1, -1},
                    {GPIO_SENSE_INPUTS_2_TO_8, -1},
                    {GPIO_AUDIO_CHIP_SELECT, -1},
                    {GPIO_FACTORY_BUTTON, -1}};

KeptLine* keptLine(int line) {
  for (KeptLine& kept : gKept)
    if (kept.line == line) return &kept;
  return nullptr;
}

std::string gpioFile(int line, const char* leaf) {
  return devicePath("/sys/class/gpio/gpio" + std::to_string(line) + "/" + leaf);
}

int readValue(int fd) {
  char c;
  // Reading at offset 0 fetches the present level each time; a plain read on a kept descriptor
  // would go on from the previous position and find the end of the file.
  if (pread(fd, &c, 1, 0) != 1) return 0;
  return c == '0' ? 0 : 1;
}

void writeValue(int fd, int value) {
  const char c = value ? '1' : '0';
  if (pwrite(fd, &c, 1, 0) != 1) perror("gpio value write");
}

void keepOpen(int line) {
  KeptLine* kept = keptLine(line);
  if (!kept) return;
  // Closing first lets set-up run again without leaking a descriptor. If the reopen fails, fd
  // becomes -1 and later calls open the file themselves.
  if (kept->fd >= 0) close(kept->fd);
  kept->fd = BOARDGPIO_OpenValue(line);
}

struct LineSetUp {
  int line;
  int out;
  int initial;  // value written after the direction, -1 for none
  bool kept;
};

// The order of the board's set-up.
const LineSetUp kLines[] = {
    {GPIO_LED, 1, 0, false},
    {GPIO_OUTPUT_TRIGGER, 1, -1, false},
    {34, 0, -1, false},
    {35, 0, -1, false},
    {36, 0, -1, false},
    {GPIO_BOARD_ID_0, 0, -1, false},
    {GPIO_BOARD_ID_1, 0, -1, false},
    {GPIO_BOARD_ID_2, 0, -1, false},
    {GPIO_SENSE_INPUT_1, 0, -1, true},
    {GPIO_SENSE_INPUTS_2_TO_8, 0, -1, true},
    {GPIO_SECOND_BOARD_OUTPUT, 1, -1, false},
    {GPIO_AMPLIFIER_ENABLE, 1, -1, false},
    {GPIO_AUDIO_CHIP_SELECT, 1, -1, true},
    {GPIO_FACTORY_BUTTON, 0, -1, true},
    {GPIO_FIRST_BOARD_OUTPUT, 1, -1, false},
    {GPIO_AUDIO_LINE_LEVEL, 1, -1, false},
};
}  // namespace

const BoardGpioOps kSysfsGpioOps = {BOARDGPIO_Export, BOARDGPIO_SetDirection, BOARDGPIO_Write,
                                    keepOpen};

int BOARDGPIO_Export(int line) {
  int fd = open(devicePath("/sys/class/gpio/export").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    puts("gpio/export open failed");
    return 0;
  }
  std::string number = std::to_string(line);
  if (write(fd, number.data(), number.size()) < 0) {
    // A line exported before (EBUSY) is fine; nothing else can be done here.
  }
  close(fd);
  return 1;
}

int BOARDGPIO_OpenValue(int line) {
  std::string path = gpioFile(line, "value");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) printf("%s open failed\n", path.c_str());
  return fd;
}

int BOARDGPIO_Read(int line) {
  if (KeptLine* kept = keptLine(line); kept && kept->fd >= 0) return readValue(kept->fd);
  int fd = BOARDGPIO_OpenValue(line);
  // A failed open gives 0, which the caller cannot tell from a low line.
  if (fd < 0) return 0;
  int value = readValue(fd);
  close(fd);
  return value;
}

void BOARDGPIO_Write(int line, int value) {
  if (KeptLine* kept = keptLine(line); kept && kept->fd >= 0) {
    writeValue(kept->fd, value);
    return;
  }
  int fd = BOARDGPIO_OpenValue(line);
  if (fd < 0) return;
  writeValue(fd, value);
  close(fd);
}

void BOARDGPIO_SetDirection(int line, int out) {
  std::string path = gpioFile(line, "direction");
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    printf("%s open failed\n", path.c_str());
    return;
  }
  const char* text = out ? "out" : "in";
  // The lengths 3 and 2 cover "out" and "in" without the terminating null.
  if (write(fd, text, out ? 3 : 2) < 0) perror("gpio direction write");
  close(fd);
}

void BOARD_InitGpio(const BoardGpioOps& ops) {
  for (const LineSetUp& setUp : kLines) {
    ops.exportLine(setUp.line);
    ops.setDirection(setUp.line, setUp.out);
    // The level follows the direction because sysfs refuses a value written to an input.
    if (setUp.initial >= 0) ops.write(setUp.line, setUp.initial);
    if (setUp.kept) ops.keepOpen(setUp.line);
  }
  fflush(stdout);
}

uint8_t BOARD_GetBoardId() {
  return static_cast<uint8_t>(BOARDGPIO_Read(GPIO_BOARD_ID_0) +
                              2 * BOARDGPIO_Read(GPIO_BOARD_ID_1) +
                              4 * BOARDGPIO_Read(GPIO_BOARD_ID_2));
}

void BOARDGPIO_CloseAll() {
  for (KeptLine& kept : gKept) {
    if (kept.fd >= 0) close(kept.fd);
    // Without the reset, later calls would use a closed number that may by then belong to another
    // file.
    kept.fd = -1;
  }
}
