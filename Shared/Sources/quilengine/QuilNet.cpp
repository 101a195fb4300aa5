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

// What the hardware-address object answers: the text of the last read, and
// whether that read gave the address.
enum class MacRead { None, Failed, Kept };
char macText[QUIL_MAC_TEXT_SIZE];
MacRead macRead = MacRead::None;

// Asks ifconfig for eth0's hardware address, into macText.
MacRead readMacAddress() {
  const std::string command = shellQuoted(devicePath("/sbin/ifconfig")) +
                              " eth0 | grep 'HWaddr' | awk '{printf \"%s\", $5}'";
  std::string output;
  bool ok = ExecuteCommand(command, output) == 0;
  return QUILNET_FormatMacAddress(output.c_str(), ok, macText) ? MacRead::Kept : MacRead::Failed;
}

}  // namespace

bool QUILNET_FormatMacAddress(const char* output, bool commandOk, char* text) {
  std::string address = commandOk && output != nullptr ? output : "";
  address = address.substr(0, address.find_first_of("\r\n"));
  std::replace(address.begin(), address.end(), '-', ':');
  const bool isAddress = isMacText(address);
  std::memcpy(text, isAddress ? address.c_str() : kNoAddress, QUIL_MAC_TEXT_SIZE);
  return isAddress;
}

void QUILNET_ForgetMacAddress() { macRead = MacRead::None; }

uint8_t QUILNET_GetMacAddress(QuilHandler* cursor, uint8_t* out) {
  // The command holds the main loop for tens of milliseconds, and askers that
  // repeat their GETs would spend the loop on it; the hardware address stays
  // the same while the program runs, so the first address read is kept. A
  // failed read is tried again by the next request: a GET answer reads the
  // object one byte at a time, and the later bytes of a request come from the
  // text its first byte read.
  if (macRead == MacRead::None || (macRead == MacRead::Failed && cursor->DataOffset == 0)) {
    macRead = readMacAddress();
  }

  if (cursor->data != nullptr) {
    uint16_t size = std::min<uint16_t>(QUILOBJ_Size(cursor), QUIL_MAC_TEXT_SIZE);
    std::memcpy(cursor->data, macText, size);
  } else if (cursor->DataOffset < QUIL_MAC_TEXT_SIZE) {
    uint16_t count = std::min<uint16_t>(cursor->length, QUIL_MAC_TEXT_SIZE - cursor->DataOffset);
    std::memcpy(out, macText + cursor->DataOffset, count);
  }
  return 0;
}
