/*
 * Checks the GPIO start-up sequence and the sysfs access beneath it. One test passes recording
 * functions to BOARD_InitGpio and compares the order of calls; the others let the real functions
 * work on plain files under a DeviceRoot and read those files back. Failures are reported on
 * standard output, which is why several tests capture it.
 */
#include "BoardGpio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceRoot.h"

namespace {

// Points at a local vector of the running test, which must set it before any recorder is called.
std::vector<std::string>* gLog;
int recordExport(int line) {
  gLog->push_back("export " + std::to_string(line));
  // Differs from the 0 that a failed export returns.
  return 1;
}
void recordDirection(int line, int out) {
  gLog->push_back("dir " + std::to_string(line) + (out ? " out" : " in"));
}
void recordWrite(int line, int value) {
  gLog->push_back("write " + std::to_string(line) + "=" + std::to_string(value));
}
void recordKeep(int line) { gLog->push_back("keep " + std::to_string(line)); }

TEST(BoardGpio, StartUpSetsTheLinesUpInOrder) {
  std::vector<std::string> log;
  gLog = &log;
  BOARD_InitGpio({recordExport, recordDirection, recordWrite, recordKeep});
  const std::vector<std::string> expected = {
      "export 32",  "dir 32 out", "write 32=0", "export 33",  "dir 33 out", "export 34",
      "dir 34 in",  "export 35",  "dir 35 in",  "export 36",  "dir 36 in",  "export 37",
      "dir 37 in",  "export 38",  "dir 38 in",  "export 39",  "dir 39 in",  "export 104",
      "dir 104 in", "keep 104",   "export 81",  "dir 81 in",  "keep 81",    "export 82",
      "dir 82 out", "export 84",  "dir 84 out", "export 97",  "dir 97 out", "keep 97",
      "export 92",  "dir 92 in",  "keep 92",    "export 99",  "dir 99 out", "export 108",
      "dir 108 out"};
  EXPECT_EQ(expected, log);
}

class SysfsGpio : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int line : {32, 33, 34, 35, 36, 37, 38, 39, 104, 81, 82, 84, 97, 92, 99, 108})
      root_.addGpio(line, "1\n");
  }
  // Runs before root_ is destroyed, so that no kept descriptor carries over into the next test's
  // root.
  void TearDown() override { BOARDGPIO_CloseAll(); }
  DeviceRoot root_;
};

TEST_F(SysfsGpio, StartUpWritesDirectionsAndTheLedValue) {
  testing::internal::CaptureStdout();
  BOARD_InitGpio();
  // Empty output means that no file failed to open.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("out", root_.read(root_.gpioFile(32, "direction")));
  EXPECT_EQ("0\n", root_.read(root_.gpioFile(32, "value")));
  EXPECT_EQ("in", root_.read(root_.gpioFile(92, "direction")));
  EXPECT_EQ("out", root_.read(root_.gpioFile(108, "direction")));
  EXPECT_EQ("108", root_.read("/sys/class/gpio/export"));  // the last line exported
}

TEST_F(SysfsGpio, ReadsAndWritesValuesAtOffsetZero) {
  BOARD_InitGpio();
  root_.setGpio(92, "0\n");
  EXPECT_EQ(0, BOARDGPIO_Read(92));  // a kept descriptor sees the new value
  root_.setGpio(92, "1\n");
  EXPECT_EQ(1, BOARDGPIO_Read(92));
  BOARDGPIO_Write(84, 0);
  EXPECT_EQ("0\n", root_.read(root_.gpioFile(84, "value")));
  // Any non-zero value is written as 1.
  BOARDGPIO_Write(97, 7);
  EXPECT_EQ("1\n", root_.read(root_.gpioFile(97, "value")));
  root_.setGpio(37, "1");
  root_.setGpio(38, "0");
  root_.setGpio(39, "1");
  EXPECT_EQ(5, BOARD_GetBoardId());
}

TEST_F(SysfsGpio, MissingFilesReadAsZeroAndSayWhich) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, BOARDGPIO_Read(200));
  BOARDGPIO_Write(200, 1);
  BOARDGPIO_SetDirection(200, 1);
  std::string base = root_.path() + "/sys/class/gpio/gpio200/";
  EXPECT_EQ(base + "value open failed\n" + base + "value open failed\n" + base +
                "direction open failed\n",
            testing::internal::GetCapturedStdout());
}

TEST(BoardGpioExport, MissingExportFileIsReported) {
  DeviceRoot root;
  // DeviceRoot creates the export file, so it has to be removed to make the open fail.
  std::remove((root.path() + "/sys/class/gpio/export").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, BOARDGPIO_Export(32));
  EXPECT_EQ("gpio/export open failed\n", testing::internal::GetCapturedStdout());
}

}  // namespace
