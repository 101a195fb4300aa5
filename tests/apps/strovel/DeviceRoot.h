// A temporary device tree named by DEVICE_ROOT for the life of the object.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class DeviceRoot {
 public:
  DeviceRoot() {
    char pattern[] = "/tmp/strovel-device-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    setenv("DEVICE_ROOT", root_.c_str(), 1);
  }
  ~DeviceRoot() {
    unsetenv("DEVICE_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  DeviceRoot(const DeviceRoot&) = delete;
  DeviceRoot& operator=(const DeviceRoot&) = delete;

  // Writes a file at a device path, making its folders.
  void write(const std::string& path, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
    std::ofstream(root_ + path, std::ios::binary | std::ios::trunc) << content;
  }
  std::string read(const std::string& path) const {
    std::ifstream in(root_ + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& path) const { return std::filesystem::exists(root_ + path); }

 private:
  std::string root_;
};
