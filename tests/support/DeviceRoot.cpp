/*
 * Keeps a throwaway folder under /tmp and reads and writes files in it by device path, which is
 * appended to the folder's name and so has to start with a slash. DEVICE_ROOT belongs to the whole
 * process and is unset on destruction, so only one object should live at a time.
 */
#include "DeviceRoot.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

DeviceRoot::DeviceRoot() {
  char name[] = "/tmp/device-root-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  root_ = name;
  std::filesystem::create_directories(root_ + "/sys/class/gpio");
  std::filesystem::create_directories(root_ + "/dev");
  write("/sys/class/gpio/export", "");
  setenv("DEVICE_ROOT", root_.c_str(), 1);
}

DeviceRoot::~DeviceRoot() {
  unsetenv("DEVICE_ROOT");
  // Passing an error code keeps a failed removal from throwing out of the destructor, which would
  // end the process.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string DeviceRoot::gpioFile(int line, const char* leaf) const {
  return "/sys/class/gpio/gpio" + std::to_string(line) + "/" + leaf;
}

void DeviceRoot::addGpio(int line, const char* value) {
  write(gpioFile(line, "value"), value);
  write(gpioFile(line, "direction"), "in");
}

void DeviceRoot::setGpio(int line, const char* value) { write(gpioFile(line, "value"), value); }

std::string DeviceRoot::read(const std::string& relative) const {
  std::ifstream in(root_ + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DeviceRoot::write(const std::string& relative, const std::string& text) const {
  // Makes missing folders first, as opening a file for writing does not create them.
  std::filesystem::create_directories(std::filesystem::path(root_ + relative).parent_path());
  std::ofstream(root_ + relative, std::ios::binary | std::ios::trunc) << text;
}

bool DeviceRoot::exists(const std::string& relative) const {
  return std::filesystem::exists(root_ + relative);
}
