// A temporary stand-in device tree: DEVICE_ROOT points at it while the object
// lives, with the sysfs GPIO files of the board's lines.
#pragma once

#include <string>

class DeviceRoot {
 public:
  DeviceRoot();
  ~DeviceRoot();
  const std::string& path() const { return root_; }
  // Creates gpio<line>/value ("0") and gpio<line>/direction ("in").
  void addGpio(int line, const char* value = "0");
  void setGpio(int line, const char* value);
  std::string gpioFile(int line, const char* leaf) const;
  std::string read(const std::string& relative) const;
  void write(const std::string& relative, const std::string& text) const;

 private:
  std::string root_;
};
