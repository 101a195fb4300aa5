/*
 * Builds a throwaway directory with the GPIO files a test needs and publishes its path in
 * DEVICE_ROOT, which the destructor unsets before deleting the tree. Relative paths are simply
 * appended to the root, so they must begin with a slash.
 */
#include "DeviceRoot.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

DeviceRoot::DeviceRoot() {
  char name[] = "/tmp/busmerl-devXXXXXX";
  // mkdtemp writes the chosen name over the X characters, so the template must be a writable
  // array.
  root_ = mkdtemp(name);
  std::filesystem::create_directories(root_ + "/sys/class/gpio");
  std::filesystem::create_directories(root_ + "/dev");
  write("/sys/class/gpio/export", "");
  setenv("DEVICE_ROOT", root_.c_str(), 1);
}

DeviceRoot::~DeviceRoot() {
  unsetenv("DEVICE_ROOT");
  std::error_code ignored;
  // The error_code overload reports a failure without throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

std::string DeviceRoot::gpioFile(int line, const char* leaf) const {
  return "/sys/class/gpio/gpio" + std::to_string(line) + "/" + leaf;
}

void DeviceRoot::addGpio(int line, const char* value) {
  std::filesystem::create_directories(root_ + "/sys/class/gpio/gpio" + std::to_string(line));
  write(gpioFile(line, "value"), value);
  write(gpioFile(line, "direction"), "in");
}

void DeviceRoot::setGpio(int line, const char* value) { write(gpioFile(line, "value"), value); }

std::string DeviceRoot::read(const std::string& relative) const {
  std::ifstream in(root_ + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void DeviceRoot::write(const std::string& relative, const std::string& text) const {
  std::ofstream out(root_ + relative, std::ios::trunc);
  out << text;
}
