// The board's GPIO lines through sysfs. Every path goes through devicePath(),
// so a test or a stand-in tree can take the place of /sys/class/gpio.
#pragma once

#include <cstdint>

// Lines of the board (sysfs numbers).
enum BoardGpioLine : int {
  GPIO_LED = 32,
  GPIO_OUTPUT_TRIGGER = 33,
  GPIO_BOARD_ID_0 = 37,
  GPIO_BOARD_ID_1 = 38,
  GPIO_BOARD_ID_2 = 39,
  GPIO_SECOND_BOARD_OUTPUT = 82,
  GPIO_SENSE_INPUTS_2_TO_8 = 81,
  GPIO_AMPLIFIER_ENABLE = 84,
  GPIO_ADDRESS_ASSIGN_PORT_0 = 91,
  GPIO_FACTORY_BUTTON = 92,
  GPIO_AUDIO_CHIP_SELECT = 97,
  GPIO_FIRST_BOARD_OUTPUT = 99,
  GPIO_SENSE_INPUT_1 = 104,
  GPIO_AUDIO_LINE_LEVEL = 108,
};

// Writes the line number to the export file: 1, or 0 (after "gpio/export
// open failed") when that file cannot be opened.
int BOARDGPIO_Export(int line);
// Opens the line's value file read-write; -1 (after "<path> open failed")
// on failure.
int BOARDGPIO_OpenValue(int line);
// 0 when the value cannot be read; else 1 unless its first character is '0'.
int BOARDGPIO_Read(int line);
// Writes "1" for a non-zero value, else "0".
void BOARDGPIO_Write(int line, int value);
// Writes "out" or "in" to the line's direction file.
void BOARDGPIO_SetDirection(int line, int out);

// The operations BOARD_InitGpio performs, in a table so a test can record
// their order.
struct BoardGpioOps {
  int (*exportLine)(int line);
  void (*setDirection)(int line, int out);
  void (*write)(int line, int value);
  // Opens the value file and keeps it open for later reads and writes.
  void (*keepOpen)(int line);
};
extern const BoardGpioOps kSysfsGpioOps;

// Exports and sets up every line of the board in its fixed order; the lines
// read often (sense inputs, chip select, factory button) stay open.
void BOARD_InitGpio(const BoardGpioOps& ops = kSysfsGpioOps);

// Board id from lines 37, 38 and 39: 37 + 2 x 38 + 4 x 39.
uint8_t BOARD_GetBoardId();

// Closes the kept descriptors (tests start each case from scratch).
void BOARDGPIO_CloseAll();
