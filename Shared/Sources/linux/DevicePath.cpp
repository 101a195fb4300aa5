/*
 * Puts DEVICE_ROOT before the path unchanged, adding no separator; empty counts as unset.
 */
#include "DevicePath.h"

#include <cstdlib>

std::string devicePath(const std::string& path) {
  const char* root = std::getenv("DEVICE_ROOT");
  if (!root || !*root) return path;
  return std::string(root) + path;
}
