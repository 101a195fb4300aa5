// The sysfs GPIO functions on a temporary device tree.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "DeviceRoot.h"
#include "Gpio.h"

namespace {

// Builds the expected content of a file after one write: the text padded with zero bytes to 64, so
// "102" is followed by 61 of them.
std::string block(const char* text) {
  std::string written(64, '\0');
  written.replace(0, std::string(text).size(), text);
  return written;
}

TEST(Gpio, RequestLineOfModuleZeroIsExportedAsInput) {
  DeviceRoot root;
  root.addGpio(102, "0");
  root.write(root.gpioFile(102, "direction"), "");
  EXPECT_EQ(102, GPIO_SPI_Init(0));
  EXPECT_EQ(block("102"), root.read("/sys/class/gpio/export"));
  EXPECT_EQ(block("in"), root.read(root.gpioFile(102, "direction")));
}

TEST(Gpio, OtherModulesHaveNoLinesButTheResetPulseIsMadeAnyway) {
  DeviceRoot root;
  // The child process lets the test compare what is printed on each stream. It works on the same
  // temporary tree, so the parent can read the files it wrote.
  ChildResult child = runInChild([] { printf("%d", GPIO_SPI_Init(1)); });
  EXPECT_EQ("-1", child.out);
  EXPECT_EQ("ERROR: GPIO_SPI_Init - invalid hwId:1\n", child.err);
  EXPECT_EQ("", root.read("/sys/class/gpio/export")) << "no file touched";

  root.addGpio(77, "1");
  child = runInChild([] { GPIO_BRIDGECO_RESET(2); });
  EXPECT_EQ("ERROR: GPIO_BRIDGECO_RESET - invalid hwId:2\n", child.err);
  EXPECT_EQ(block("77"), root.read("/sys/class/gpio/export"));
  EXPECT_EQ(block("out"), root.read(root.gpioFile(77, "direction")).substr(0, 64));
  EXPECT_EQ('1', root.read(root.gpioFile(77, "value"))[0]) << "high after the pulse";
}

// An empty value reads as low and an empty direction as input, while "Out" with a capital still
// counts as output.
TEST(Gpio, ReadsTakeTheFirstCharacter) {
  DeviceRoot root;
  root.addGpio(40);
  const struct {
    const char* value;
    int level;
    const char* direction;
    int input;
  } cases[] = {{"0", 0, "out", 0}, {"1", 1, "in", 1}, {"0\n", 0, "Out", 0}, {"", 0, "", 1}};
  for (const auto& c : cases) {
    root.setGpio(40, c.value);
    root.write(root.gpioFile(40, "direction"), c.direction);
    EXPECT_EQ(c.level, GPIO_Read(40)) << c.value;
    EXPECT_EQ(c.input, GPIO_IsInput(40)) << c.direction;
  }
  EXPECT_EQ(0, GPIO_Read(41)) << "a line without files reads low";
  GPIO_SetHigh(40);
  EXPECT_EQ(1, GPIO_Read(40));
  GPIO_SetLow(40);
  EXPECT_EQ(0, GPIO_Read(40));
}

TEST(GpioValueFile, KeepsTheFileOpenAndSeesEachNewValue) {
  DeviceRoot root;
  root.addGpio(40, "0");
  GpioValueFile line(root.gpioFile(40, "value"));
  EXPECT_EQ(0, line.level());
  // Moved away, the file is still the one read: it is not opened again.
  const std::string moved = root.gpioFile(40, "moved");
  // The open descriptor follows the renamed file, whereas opening the old path again would fail.
  // Each level() also has to read from the start of the file, or the second call would already be
  // at its end.
  ASSERT_EQ(
      0, rename((root.path() + root.gpioFile(40, "value")).c_str(), (root.path() + moved).c_str()));
  for (const char* value : {"1", "0\n", "1\n", ""}) {
    root.write(moved, value);
    EXPECT_EQ(value[0] == '1' ? 1 : 0, line.level()) << value;
    EXPECT_EQ(0, line.error());
  }
}

TEST(GpioValueFile, AFileThatCannotBeReadReadsLowUntilItCanBeAgain) {
  DeviceRoot root;
  const std::string value = root.gpioFile(40, "value");
  const std::string full = root.path() + value;
  GpioValueFile line(value);
  EXPECT_EQ(0, line.level()) << "missing";
  EXPECT_EQ(ENOENT, line.error());

  // Opens, but every read fails.
  std::filesystem::create_directories(full);
  EXPECT_EQ(0, line.level());
  EXPECT_EQ(EISDIR, line.error());
  std::filesystem::remove(full);
  root.write(value, "1");
  EXPECT_EQ(1, line.level()) << "opened afresh after the failed read";
  EXPECT_EQ(0, line.error());

  // Removed while high (a line no longer exported), then exported again.
  std::filesystem::remove(full);
  EXPECT_EQ(0, line.level());
  EXPECT_EQ(ENOENT, line.error());
  root.write(value, "1");
  EXPECT_EQ(1, line.level());
}

// GPIO_Export ends the process with status 1 here, so it runs in a child; called directly, it
// would take the test program down with it.
TEST(Gpio, AMissingExportFileEndsTheProcess) {
  DeviceRoot root;
  const std::string exportFile = root.path() + "/sys/class/gpio/export";
  remove(exportFile.c_str());
  ChildResult child = runInChild([] { GPIO_Export(102); });
  EXPECT_EQ(1, child.exitStatus);
  EXPECT_EQ("Could not open " + exportFile + "\n", child.err);
}

}  // namespace
