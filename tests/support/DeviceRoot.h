// A temporary stand-in device tree: DEVICE_ROOT points at it while the object
// lives. It starts with /dev and the sysfs GPIO export file; tests add the
// GPIO lines and device files they need.
#pragma once

#include <string>

class DeviceRoot {
 public:
  DeviceRoot();
  ~DeviceRoot();
  DeviceRoot(const DeviceRoot&) = delete;
  DeviceRoot& operator=(const DeviceRoot&) = delete;

  const std::string& path() const { return root_; }
  // Creates gpio<line>/value ("0") and gpio<line>/direction ("in").
  void addGpio(int line, const char* value = "0");
  void setGpio(int line, const char* value);
  std::string gpioFile(int line, const char* leaf) const;
  // The whole file at a device path; empty when it cannot be read.
  std::string read(const std::string& relative) const;
  // Writes a file at a device path, making its folders.
  void write(const std::string& relative, const std::string& text) const;
  bool exists(const std::string& relative) const;

 private:
  std::string root_;
};
