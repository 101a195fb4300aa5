// modvane's outcome: internal errors, the decimal report codes they become,
// the 8-bit exit status that packs a code's digits, and the fatal report
// that ends a failed run.
#pragma once

#include <string>

// Internal errors; errorToExitCode turns each into its report code.
enum ModvaneError : int {
  MODVANE_ERR_OPTION = 0x10001,            // 14
  MODVANE_ERR_BSL_STATUS_READ = 0x10002,   // 1140 + m
  MODVANE_ERR_NOT_IN_BSL = 0x10003,        // 114
  MODVANE_ERR_ANSWER_OVERFLOW = 0x10004,   // 12
  MODVANE_ERR_NO_ANSWER = 0x10005,         // 11
  MODVANE_ERR_RESERVED_13 = 0x10006,       // 13, never raised
  MODVANE_ERR_NO_IP = 0x10007,             // 1234
  MODVANE_ERR_BSL_FILE = 0x10008,          // 1424
  MODVANE_ERR_UART_OPEN = 0x10009,         // 120 + m
  MODVANE_ERR_RESERVED_1444 = 0x1000A,     // 1444, never raised
  MODVANE_ERR_SPI_OPEN = 0x1000B,          // 110 + m
  MODVANE_ERR_WRITE_INCOMPLETE = 0x1000C,  // 1244
  MODVANE_ERR_IP_READ = 0x1000D,           // 1440 + m
  MODVANE_ERR_DL_CRC = 0x1000E,            // 1310 + m
  MODVANE_ERR_DL_DECRYPTION = 0x1000F,     // 1320 + m
  MODVANE_ERR_DL_FILE_NOT_FOUND = 0x10010, // 1410 + m
  MODVANE_ERR_DL_OUT_OF_MEMORY = 0x10011,  // 1420 + m
  MODVANE_ERR_DL_NO_NETWORK = 0x10012,     // 1330 + m
  MODVANE_ERR_DL_UNDEFINED = 0x10013,      // 1430 + m
  MODVANE_ERR_DL_NO_USB = 0x10014,         // 1340 + m
  MODVANE_ERR_DL_STATUS_READ = 0x10015,    // 1220 + m
  MODVANE_ERR_DL_INCOMPLETE = 0x10016,     // 1230 + m
  MODVANE_ERR_EOT_ACK = 0x10017,           // 1130 + m
  MODVANE_ERR_BLOCK_ACK = 0x10018,         // 1120 + m
  MODVANE_ERR_XMODEM_INIT = 0x10019,       // 140 + m
  MODVANE_ERR_WRITE_STATUS_READ = 0x1001A, // 1240 + m
};

// Values above this are internal errors, not report codes.
constexpr int MODVANE_REPORT_CODE_MAX = 0x10000;
// The code of an error value or module number errorToExitCode cannot place.
constexpr int MODVANE_CODE_UNRECOGNIZED = 124;
// Module numbers the report codes can name.
constexpr int MODVANE_FIRST_MODULE_NUMBER = 1;
constexpr int MODVANE_LAST_MODULE_NUMBER = 3;

// The report code of an internal error for module number m; an error value or
// module number it cannot place is reported on standard output and gives 124.
int errorToExitCode(int error, int moduleNumber);
// The code's digits packed into the exit status (two bits per digit).
int encodeExitStatus(int code);
// Prints the report line and the FAILED line and exits with the encoded
// code; an internal error is first turned into its report code.
[[noreturn]] void fatal(int code, const std::string& text);
