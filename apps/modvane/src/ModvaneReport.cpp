/*
 * Turns an internal error into a decimal report code and that code into an exit status.
 * errorToExitCode looks the error up in one table and adds the module number where the entry asks
 * for it. fatal joins the steps: it converts an internal error if it was given one, prints the
 * report and exits with the packed digits.
 */
#include "ModvaneReport.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
struct ErrorCode {
  int error;
  int code;       // the report code, or its base when perModule
  bool perModule; // the module number is added
};

// Per-module bases end in 0, so the module number becomes the last digit: 1310 for module 2 gives
// 1312.
constexpr ErrorCode kErrorCodes[] = {
    {MODVANE_ERR_OPTION, 14, false},
    {MODVANE_ERR_BSL_STATUS_READ, 1140, true},
    {MODVANE_ERR_NOT_IN_BSL, 114, false},
    {MODVANE_ERR_ANSWER_OVERFLOW, 12, false},
    {MODVANE_ERR_NO_ANSWER, 11, false},
    {MODVANE_ERR_RESERVED_13, 13, false},
    {MODVANE_ERR_NO_IP, 1234, false},
    {MODVANE_ERR_BSL_FILE, 1424, false},
    {MODVANE_ERR_UART_OPEN, 120, true},
    {MODVANE_ERR_RESERVED_1444, 1444, false},
    {MODVANE_ERR_SPI_OPEN, 110, true},
    {MODVANE_ERR_WRITE_INCOMPLETE, 1244, false},
    {MODVANE_ERR_IP_READ, 1440, true},
    {MODVANE_ERR_DL_CRC, 1310, true},
    {MODVANE_ERR_DL_DECRYPTION, 1320, true},
    {MODVANE_ERR_DL_FILE_NOT_FOUND, 1410, true},
    {MODVANE_ERR_DL_OUT_OF_MEMORY, 1420, true},
    {MODVANE_ERR_DL_NO_NETWORK, 1330, true},
    {MODVANE_ERR_DL_UNDEFINED, 1430, true},
    {MODVANE_ERR_DL_NO_USB, 1340, true},
    {MODVANE_ERR_DL_STATUS_READ, 1220, true},
    {MODVANE_ERR_DL_INCOMPLETE, 1230, true},
    {MODVANE_ERR_EOT_ACK, 1130, true},
    {MODVANE_ERR_BLOCK_ACK, 1120, true},
    {MODVANE_ERR_XMODEM_INIT, 140, true},
    {MODVANE_ERR_WRITE_STATUS_READ, 1240, true},
};

// Exit-status forms, told apart by the top two bits.
constexpr int kFormThousands = 0;
constexpr int kFormHundreds = 192;
constexpr int kFormTens = 128;
// Units are added without taking 1 off, so the base is one below 64: code 1 gives 64.
constexpr int kFormUnits = 63;
}  // namespace

int errorToExitCode(int error, int moduleNumber) {
  for (const ErrorCode& entry : kErrorCodes) {
    if (entry.error != error) continue;
    if (!entry.perModule) return entry.code;
    // Checked only for per-module entries; the others ignore the number, so callers may pass 0 for
    // them.
    if (moduleNumber < MODVANE_FIRST_MODULE_NUMBER || moduleNumber > MODVANE_LAST_MODULE_NUMBER) {
      std::cout << "!!! ModvaneDD Error: Module " << moduleNumber << " is not in valid range [1..3]"
                << std::endl;
      return MODVANE_CODE_UNRECOGNIZED;
    }
    return entry.code + moduleNumber;
  }
  std::cout << "!!! ModvaneDD Error: " << error << " not recognized." << std::endl;
  return MODVANE_CODE_UNRECOGNIZED;
}

int encodeExitStatus(int code) {
  const int thousands = code / 1000 % 10;
  const int hundreds = code / 100 % 10;
  const int tens = code / 10 % 10;
  const int units = code % 10;
  int status;
  // Digits 1 to 4 are stored as 0 to 3. Code 1234 gives 0 + 16 + 8 + 3 = 27, code 114 gives 192 +
  // 0 + 0 + 3 = 195, and code 14 gives 128 + 0 + 3 = 131.
  if (thousands == 1)
    status = kFormThousands + 16 * (hundreds - 1) + 4 * (tens - 1) + (units - 1);
  else if (hundreds > 0)
    status = kFormHundreds + 16 * (hundreds - 1) + 4 * (tens - 1) + (units - 1);
  else if (tens > 0)
    status = kFormTens + 4 * (tens - 1) + (units - 1);
  else
    status = kFormUnits + units;
  // Digits outside 1 to 4 run through the same arithmetic; the exit status
  // keeps the low 8 bits.
  return status & 0xFF;
}

void fatal(int code, const std::string& text) {
  // Module 0 lies outside the valid range, so a per-module error passed here unconverted is
  // reported as 124. Callers that know the module convert the error first.
  if (code > MODVANE_REPORT_CODE_MAX) code = errorToExitCode(code, 0);
  std::cout << "\nERROR " << code << " - " << text << "\n"
            << "=====  BridgeCo Module Update FAILED  =====" << std::endl;
  exit(encodeExitStatus(code));
}
