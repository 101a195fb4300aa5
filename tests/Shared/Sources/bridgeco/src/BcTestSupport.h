// Shared helpers of the module-link tests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "BcCmd.h"
#include "BcReg.h"

using Bytes = std::vector<uint8_t>;

// The register table is filled once per process.
inline void initRegisterTable() {
  if (BcReg::initCount() == 0) BcReg::init();
}

inline std::string printed(const BcCmd& cmd) {
  std::ostringstream out;
  out << cmd;
  return out.str();
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
