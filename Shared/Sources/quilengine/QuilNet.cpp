#include "QuilNet.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "AltSrc.h"
#include "DevicePath.h"
#include "QuilObject.h"

namespace {

const char kNoAddress[QUIL_MAC_TEXT_SIZE] = "00:00:00:00:00:00";

// A path as one shell word.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Six pairs of hex digits separated by ':'.
bool isMacText(const std::string& text) {
  if (text.size() != QUIL_MAC_TEXT_SIZE - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool separator = i % 3 == 2;
    if (separator ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

void QUILNET_FormatMacAddress(const char* output, bool commandOk, char* text) {
  std::string address = commandOk && output != nullptr ? output : "";
  address = address.substr(0, address.find_first_of("\r\n"));
  std::replace(address.begin(), address.end(), '-', ':');
  if (!isMacText(address)) address = kNoAddress;
  std::memcpy(text, address.c_str(), QUIL_MAC_TEXT_SIZE);
}

uint8_t QUILNET_GetMacAddress(QuilHandler* cursor, uint8_t* out) {
  // A GET answer reads the object one byte at a time; the command runs for
  // the first byte of each request and the later bytes come from its text.
  static char text[QUIL_MAC_TEXT_SIZE];
  static bool haveText = false;
  if (cursor->DataOffset == 0 || !haveText) {
    const std::string command = shellQuoted(devicePath("/sbin/ifconfig")) +
                                " eth0 | grep 'HWaddr' | awk '{printf \"%s\", $5}'";
    std::string output;
    bool ok = ExecuteCommand(command, output) == 0;
    QUILNET_FormatMacAddress(output.c_str(), ok, text);
    haveText = true;
  }

  if (cursor->data != nullptr) {
    uint16_t size = std::min<uint16_t>(QUILOBJ_Size(cursor), QUIL_MAC_TEXT_SIZE);
    std::memcpy(cursor->data, text, size);
  } else if (cursor->DataOffset < QUIL_MAC_TEXT_SIZE) {
    uint16_t count = std::min<uint16_t>(cursor->length, QUIL_MAC_TEXT_SIZE - cursor->DataOffset);
    std::memcpy(out, text + cursor->DataOffset, count);
  }
  return 0;
}
