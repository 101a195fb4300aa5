// Fixed device and board paths (sysfs GPIO, /dev nodes, board scripts and
// files) are resolved here. When DEVICE_ROOT is set, it is put in front of the
// path, so tests can run the real code against a temporary tree; on the device
// it is unset and the path is used as given.
#pragma once

#include <string>

std::string devicePath(const std::string& path);
