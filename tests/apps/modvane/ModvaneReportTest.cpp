// Report codes, their packing into the exit status and the fatal report.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ModvaneReport.h"

namespace {

// The leading digits choose a base: 64 for one digit, 128 for two, 192 for three and 0 for a
// four-digit code that starts with 1. Each remaining digit, less 1, then adds two bits. So 14
// gives 128 + 0 + 3 = 131, 124 gives 192 + 0 + 4 + 3 = 199, and 1234 gives 16 + 8 + 3 = 27.
TEST(ModvaneReport, ExitStatusPacksTheDigitsByTheFormOfTheCode) {
  const struct {
    int code, status;
  } cases[] = {
      {14, 131},   {124, 199},  {1234, 27},  {111, 192}, {121, 196}, {141, 204},
      {114, 195},  {1411, 48},  {1231, 24},  {1244, 31}, {11, 128},  {1, 64},
      {1444, 63},  {2111, 192},  // a thousands digit other than 1 is ignored
      {5, 68},     {150, 207},  // digits outside 1..4 run through the same arithmetic
      {0, 63},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, encodeExitStatus(c.code)) << "code " << c.code;
}

// A code that names a module carries it as the last digit: SPI_OPEN for module 3 gives 113,
// DL_INCOMPLETE for module 2 gives 1232. NOT_IN_BSL and NO_IP end in 4 although a module is
// passed.
TEST(ModvaneReport, ErrorsBecomeCodesWithTheModuleNumberWhereTheyNameAModule) {
  const struct {
    int error, module, code;
  } cases[] = {
      {MODVANE_ERR_OPTION, 0, 14},
      {MODVANE_ERR_NOT_IN_BSL, 1, 114},
      {MODVANE_ERR_NO_IP, 1, 1234},
      {MODVANE_ERR_BSL_FILE, 0, 1424},
      {MODVANE_ERR_WRITE_INCOMPLETE, 1, 1244},
      {MODVANE_ERR_BSL_STATUS_READ, 1, 1141},
      {MODVANE_ERR_UART_OPEN, 1, 121},
      {MODVANE_ERR_SPI_OPEN, 3, 113},
      {MODVANE_ERR_DL_FILE_NOT_FOUND, 1, 1411},
      {MODVANE_ERR_DL_INCOMPLETE, 2, 1232},
      {MODVANE_ERR_XMODEM_INIT, 1, 141},
      {MODVANE_ERR_WRITE_STATUS_READ, 1, 1241},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.code, errorToExitCode(c.error, c.module)) << std::hex << c.error;
}

TEST(ModvaneReport, AnErrorOrModuleItCannotPlaceIsReportedAndGives124) {
  ChildResult result = runInChild([] {
    EXPECT_EQ(124, errorToExitCode(MODVANE_ERR_EOT_ACK, 4));
    // The report prints the error in decimal, so 0x20000 appears as 131072.
    EXPECT_EQ(124, errorToExitCode(0x20000, 1));
  });
  EXPECT_EQ("!!! ModvaneDD Error: Module 4 is not in valid range [1..3]\n"
            "!!! ModvaneDD Error: 131072 not recognized.\n",
            result.out);
}

TEST(ModvaneReport, FatalPrintsTheReportAndTheFailedLineAndExitsWithTheEncodedCode) {
  // fatal() ends its process, so it runs in a child; code 14 leaves as status 131.
  ChildResult result = runInChild([] { fatal(MODVANE_ERR_OPTION, "must specify --app and/or --bsl"); });
  EXPECT_EQ("\nERROR 14 - must specify --app and/or --bsl\n"
            "=====  BridgeCo Module Update FAILED  =====\n",
            result.out);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(131, result.exitStatus);
}

}  // namespace
