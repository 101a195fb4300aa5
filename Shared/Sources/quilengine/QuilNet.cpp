#include "QuilNet.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "DevicePath.h"
#include "QuilObject.h"
#include "QuilSet.h"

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
    if (separator ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

// The command behind the hardware address: eth0's address as ifconfig prints
// it, without a line end.
std::string macCommand() {
  return shellQuoted(devicePath("/sbin/ifconfig")) +
         " eth0 | grep 'HWaddr' | awk '{printf \"%s\", $5}'";
}

QuilHardwareAddress* installed = nullptr;

// Whether the GET asks for an object read through QUILNET_GetMacAddress.
bool asksForHardwareAddress(const PATH* asked) {
  QuilHandler cursor{};
  if (QUILOBJ_ParsePath(&cursor, asked) != QUIL_OK || QUILOBJ_Resolve(&cursor) != QUILOBJ_FOUND)
    return false;
  const QuilObject* object = cursor.object;
  return object != nullptr && object->type == QUILTYPE_SetFunct &&
         static_cast<const QuilSetFunct*>(object)->get == QUILNET_GetMacAddress;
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

bool QUILNET_IsMacAddressOutput(const std::string& output) {
  char text[QUIL_MAC_TEXT_SIZE];
  return QUILNET_FormatMacAddress(output.c_str(), true, text);
}

QuilHardwareAddress::QuilHardwareAddress(CSocketManager& manager, CommandReading::Clock clock,
                                         long long timeLimitMs)
    : reading_(
          manager, macCommand(), CommandReading::Refresh::kKeepFirstGood, [this] { runEnded(); },
          QUILNET_IsMacAddressOutput, CommandReading::Means{std::move(clock), timeLimitMs}) {
  std::memcpy(text_, kNoAddress, QUIL_MAC_TEXT_SIZE);
}

QuilHardwareAddress::~QuilHardwareAddress() {
  if (installed == this) installed = nullptr;
}

bool QuilHardwareAddress::read() {
  reading_.read();
  return answersNow();
}

bool QuilHardwareAddress::holdGet(const QuilPathPair* pair, uint8_t port,
                                  const QuilFrameContext* frame) {
  if (read() || held_.size() >= kWaitingGetsMax) return false;
  held_.push_back(HeldGet{*pair->target, *pair->source, port, *frame});
  return true;
}

void QuilHardwareAddress::forget() {
  reading_.forget();
  std::memcpy(text_, kNoAddress, QUIL_MAC_TEXT_SIZE);
}

void QuilHardwareAddress::runEnded() {
  QUILNET_FormatMacAddress(reading_.value().c_str(), reading_.hasValue(), text_);
  // An answer may poll the ports and so take in another GET, which is
  // answered at once now.
  std::vector<HeldGet> held;
  held.swap(held_);
  for (const HeldGet& get : held) {
    const QuilPathPair pair = {&get.asked, &get.answerTo};
    QUILSET_Respond(&pair, get.port, &get.frame);
  }
}

void QUILNET_InstallHardwareAddress(QuilHardwareAddress* address) { installed = address; }

uint8_t QUILNET_RespondGet(const QuilPathPair* pair, uint8_t port, const QuilFrameContext* frame) {
  // Once the address answers at once, every GET goes straight on, its path
  // resolved only by the answer.
  if (installed != nullptr && !installed->answersNow() && asksForHardwareAddress(pair->target) &&
      installed->holdGet(pair, port, frame)) {
    return QUILSET_OK;
  }
  return QUILSET_Respond(pair, port, frame);
}

void QUILNET_ForgetMacAddress() {
  if (installed != nullptr) installed->forget();
}

uint8_t QUILNET_GetMacAddress(QuilHandler* cursor, uint8_t* out) {
  const char* text = kNoAddress;
  if (installed != nullptr) {
    // The later bytes of an answer come from the text its first byte read.
    if (cursor->DataOffset == 0) installed->read();
    text = installed->text();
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
